// korvo-vscannerd: one virtual scanner served over a still-image driver socket.

#include "platform/PlatformLog.h"
#include "vscanner/daemon/VScannerDaemon.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    vscanner::DaemonOptions options;
    std::string error;
    bool help = false;
    if (!vscanner::ParseDaemonArguments(args, options, error, help)) {
        std::fprintf(stderr, "korvo-vscannerd: %s\n%s", error.c_str(), vscanner::DaemonUsage());
        return 2;
    }
    if (help) {
        std::fputs(vscanner::DaemonUsage(), stdout);
        return 0;
    }
    platform::SetLogSink([](const char* line) { std::fprintf(stderr, "korvo-vscannerd: %s\n", line); });

    // SIGTERM and SIGINT are taken by one thread with sigwait; every other thread has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    vscanner::CVScannerDaemon daemon(options);
    if (!daemon.Start(error)) {
        std::fprintf(stderr, "korvo-vscannerd: %s\n", error.c_str());
        return 1;
    }
    std::thread signals([&daemon, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        daemon.RequestStop();
    });
    // Ready: tests and scripts wait for this line.
    std::printf("ready %s\n", daemon.SocketPath().c_str());
    std::fflush(stdout);
    daemon.Run();
    // Let the signal thread end if the loop ended for another reason.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    if (!daemon.SaveState(error)) {
        std::fprintf(stderr, "korvo-vscannerd: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
