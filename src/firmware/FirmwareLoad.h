#pragma once

#include "firmware/image/FirmwareImage.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageQueue.h"
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CAddressData;
class CScanner;

// What a finished load did to the scanner's flash, for the closing message. Written by the
// load's threads, read only after the load has ended.
struct FirmwareLoadReport {
    enum class Stage {
        NotStarted,  // the load has not ended or did not run
        Preparing,   // failed before any flash command: no flash map, Connect(3)
        Flash,       // failed at a flash command or a compare
        Verified,    // every block written, read back and equal
    };
    Stage stage = Stage::NotStarted;
    bool flashChanged = false;                  // an erase or write was sent
    std::vector<std::uint32_t> blocks;          // the blocks the image touches, in map order
    std::vector<std::uint32_t> written;         // blocks erased and written whole
    std::vector<std::uint32_t> verified;        // blocks read back and found equal
    std::optional<std::uint32_t> firstDifference; // the compare's first differing address
};

// The closing message of a load that failed: the error's text and, once the flash was
// touched, the scanner's state in plain words.
std::string FirmwareFailureText(const CCmdError& error, const FirmwareLoadReport& report);

// The load of one checked image into the scanner's flash, on three threads: the worker cuts
// the image into flash blocks and queues them, the writer erases, writes, reads back and
// compares them, and the settle timer holds the writer back until the boot program has had
// time to settle. Progress goes to the display queue (see FirmwareMessages.h) for the
// dialog's timer; the last message on it is a CMessageEnd.
//
// The scanner must be in its boot program (or have just been told to enter it). From Start
// until the worker has ended, only the writer talks to the scanner.
class CFirmwareLoad {
public:
    struct Times {
        std::chrono::milliseconds settle{4000}; // after the switch to boot mode
        std::chrono::milliseconds pause{2000};  // after the last block compared
    };

    CFirmwareLoad(CScanner& scanner, CFirmwareImage image, Times times);
    // Waits for the threads; their remaining waits on the clock are cut short.
    ~CFirmwareLoad();
    CFirmwareLoad(const CFirmwareLoad&) = delete;
    CFirmwareLoad& operator=(const CFirmwareLoad&) = delete;

    // Starts the worker; false when the thread could not be started (nothing was sent).
    bool Start();
    CMessageQueue& DisplayQueue() { return m_display; }

    bool WorkerEnded() const { return m_workerEnded.load(); }
    // Joins the ended worker: 1 after a complete and verified load, 0 otherwise.
    int Join();
    // After Join: the error that ended the load, and what it did.
    const std::optional<CCmdError>& Error() const { return m_error; }
    const FirmwareLoadReport& Report() const { return m_report; }

private:
    void Worker();
    int WorkerSequence();
    void SettleTimer();
    void Writer();
    void WriteBlock(const CAddressData& block);
    void CompareBlock(const CAddressData& block);
    void Fail(CCmdError error, FirmwareLoadReport::Stage stage);
    // Waits on the clock until the flag is set or the load is cancelled.
    void WaitFor(const bool& flag);

    CScanner& m_scanner;
    CFirmwareImage m_image;
    Times m_times;
    CMessageQueue m_work;    // worker -> writer
    CMessageQueue m_display; // worker and writer -> dialog

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_settled = false;   // the settle timer has run out
    bool m_completed = false; // the writer has ended (the completion event)
    bool m_cancel = false;    // the owner is going: waits end at once

    std::atomic<bool> m_workerEnded{false};
    int m_workerResult = 0;
    int m_writerResult = 0;
    std::optional<CCmdError> m_error;
    FirmwareLoadReport m_report;
    std::thread m_worker, m_writer, m_settle;
};
