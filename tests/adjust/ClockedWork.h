#pragma once

// Work that waits on the project clock, run on its own thread while this one moves a virtual
// clock from deadline to deadline; and a scratch folder that serves as the tool's temporary
// folder and holds the diagnostic log.

#include "app/base/Log.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace adjusttest {

// Runs work to its end; its exception is thrown here.
template <class Work>
void RunOnClock(platform::VirtualClock& clock, Work&& work)
{
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    while (!done.load()) {
        // No deadline yet: the worker is busy, or about to sleep.
        if (!clock.AdvanceToNextDeadline())
            clock.WaitForSleepers(1, std::chrono::milliseconds(20));
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

// The process clock is the given one while this lives.
class ScopedClock {
public:
    explicit ScopedClock(platform::IClock& clock) { platform::SetClock(&clock); }
    ~ScopedClock() { platform::SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// A fresh folder that is $TMPDIR (the tool's temporary folder) and holds the log while the
// object lives.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string tmpl = ::testing::TempDir() + "whiteref-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_dir = tmpl;
        if (const char* old = std::getenv("TMPDIR")) {
            m_saved = old;
            m_hadSaved = true;
        }
        ::setenv("TMPDIR", m_dir.c_str(), 1);
        StartLogFile((m_dir / "log.txt").string());
    }
    ~ScratchFolder()
    {
        StartLogFile("");
        if (m_hadSaved)
            ::setenv("TMPDIR", m_saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_dir; }
    std::string Log() const { return Read(m_dir / "log.txt"); }
    static std::string Read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path m_dir;
    std::string m_saved;
    bool m_hadSaved = false;
};

} // namespace adjusttest
