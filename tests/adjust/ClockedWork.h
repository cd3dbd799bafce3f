#pragma once

// Work that waits on the project clock, run on its own thread while this one moves a virtual
// clock from deadline to deadline; and a scratch folder that serves as the tool's temporary
// folder and holds the diagnostic log.

#include "app/base/Log.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace adjusttest {

// Moves a virtual clock from deadline to deadline on its own thread while it lives, so work
// on the test's thread (which may show dialogs) passes its waits at once.
class ClockPump {
public:
    explicit ClockPump(platform::VirtualClock& clock)
        : m_clock(clock), m_thread([this] {
              while (!m_stop.load()) {
                  // No deadline yet: the work is busy, or about to sleep.
                  if (!m_clock.AdvanceToNextDeadline())
                      m_clock.WaitForSleepers(1, std::chrono::milliseconds(20));
              }
              std::lock_guard lk(m_mutex);
              m_done = true;
              m_ended.notify_all();
          })
    {
    }
    ~ClockPump()
    {
        std::unique_lock lk(m_mutex);
        m_stop = true;
        // Waiting on the clock, this thread counts as settled for an Advance that woke it last.
        m_clock.WaitUntil(lk, m_ended, platform::IClock::Forever, [this] { return m_done; });
        lk.unlock();
        m_thread.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

private:
    platform::VirtualClock& m_clock;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

// Runs work on this thread to its end while the clock moves on.
template <class Work>
void RunOnClock(platform::VirtualClock& clock, Work&& work)
{
    ClockPump pump(clock);
    work();
}

// The process clock is the given one while this lives.
class ScopedClock {
public:
    explicit ScopedClock(platform::IClock& clock) { platform::SetClock(&clock); }
    ~ScopedClock() { platform::SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// $TMPDIR, the tool's temporary folder, is the given folder while this lives.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::filesystem::path& dir)
    {
        if (const char* old = std::getenv("TMPDIR")) {
            m_saved = old;
            m_hadSaved = true;
        }
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpDir()
    {
        if (m_hadSaved)
            ::setenv("TMPDIR", m_saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

private:
    std::string m_saved;
    bool m_hadSaved = false;
};

// The whole contents of a file.
inline std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder that is $TMPDIR and holds the diagnostic log while the object lives.
class ScratchFolder {
public:
    ScratchFolder() : m_dir(Make()), m_tmp(m_dir) { StartLogFile((m_dir / "log.txt").string()); }
    ~ScratchFolder()
    {
        StartLogFile("");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_dir; }
    std::string Log() const { return ReadAll(m_dir / "log.txt"); }

private:
    static std::filesystem::path Make()
    {
        std::string tmpl = ::testing::TempDir() + "whiteref-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        return tmpl;
    }

    std::filesystem::path m_dir;
    ScopedTmpDir m_tmp;
};

} // namespace adjusttest
