// korvo-vscannerd: one virtual scanner served over a still-image driver socket.

#include "platform/sti/StiLog.h"
#include "vscanner/daemon/VScannerDaemon.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// What the control reader shares with main: the daemon while it serves. The reader may be
// blocked in a read when the daemon ends, so it is not joined; from then on it finds no
// daemon and drops what it reads.
struct ControlTarget {
    std::mutex lock;
    vscanner::CVScannerDaemon* daemon = nullptr;
};

void ApplyControl(ControlTarget& target, const std::string& line)
{
    std::lock_guard lk(target.lock);
    if (target.daemon == nullptr)
        return;
    const std::string error = target.daemon->Control(line);
    if (!error.empty())
        std::fprintf(stderr, "korvo-vscannerd: control \"%s\": %s\n", line.c_str(), error.c_str());
    else if (line.find_first_not_of(" \t\r") != std::string::npos && line[line.find_first_not_of(" \t\r")] != '#')
        std::fprintf(stderr, "korvo-vscannerd: control \"%s\": done\n", line.c_str());
}

// Reads control lines from the path: a FIFO is opened again each time its writer has closed
// it, until the process ends; a plain file and standard input ("-") are read once.
void ReadControls(std::shared_ptr<ControlTarget> target, std::string path)
{
    if (path == "-") {
        for (std::string line; std::getline(std::cin, line);)
            ApplyControl(*target, line);
        return;
    }
    std::error_code ec;
    const bool fifo = std::filesystem::status(path, ec).type() == std::filesystem::file_type::fifo;
    do {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "korvo-vscannerd: cannot read controls from %s\n", path.c_str());
            return;
        }
        for (std::string line; std::getline(in, line);)
            ApplyControl(*target, line);
    } while (fifo);
}

} // namespace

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
    platform::sti::SetStiLogSink([](const std::string& line) { std::fprintf(stderr, "korvo-vscannerd: %s\n", line.c_str()); });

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
    auto controls = std::make_shared<ControlTarget>();
    controls->daemon = &daemon;
    if (!options.controlPath.empty())
        std::thread(ReadControls, controls, options.controlPath).detach();
    // Ready: tests and scripts wait for this line.
    std::printf("ready %s\n", daemon.SocketPath().c_str());
    std::fflush(stdout);
    daemon.Run();
    // Let the signal thread end if the loop ended for another reason.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    {
        std::lock_guard lk(controls->lock);
        controls->daemon = nullptr;
    }
    if (!daemon.SaveState(error)) {
        std::fprintf(stderr, "korvo-vscannerd: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
