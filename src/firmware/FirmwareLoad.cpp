/*
 * Loads a checked image into flash with a worker, a writer and a settle timer. The worker queues
 * each block twice, first for writing and then, after a page end, for comparing; the writer takes
 * them in that order and passes other messages on to the display, so stage texts stay in step with
 * the blocks. One mutex and condition variable guard the settled, completed and cancel flags that
 * the threads wait on. Errors end up in m_error and m_report, which the owner reads after Join.
 * Start comes first, and the display queue ends with an End message on success and failure alike.
 */
#include "firmware/FirmwareLoad.h"

#include "Scanner/FlashMap.h"
#include "Scanner/FlashTransfer.h"
#include "Scanner/Scanner.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "cdb/AddressData.h"
#include "cdb/MessageLong.h"
#include "firmware/FirmwareMessages.h"
#include "firmware/image/FlashBlocks.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

std::unique_ptr<CMessageString> Text(std::int32_t id, const std::string& english)
{
    return std::make_unique<CMessageString>(id, LocalText(english));
}

std::unique_ptr<CMessageLong> Count(std::int32_t id, std::size_t value)
{
    return std::make_unique<CMessageLong>(id, static_cast<std::int32_t>(value));
}

std::string Hex(std::uint32_t address)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08Xh", static_cast<unsigned>(address));
    return buf;
}

// Addresses 10000h and 20000h give "00010000h, 00020000h"; an empty list gives the word for none,
// so the message never shows a bare heading.
std::string AddressList(const std::vector<std::uint32_t>& addresses)
{
    if (addresses.empty())
        return LocalText("none");
    std::string list;
    for (std::uint32_t a : addresses)
        list += (list.empty() ? "" : ", ") + Hex(a);
    return list;
}

} // namespace

std::string FirmwareFailureText(const CCmdError& error, const FirmwareLoadReport& report)
{
    std::string text = error.GetMessageText();
    if (!report.flashChanged) {
        text += "\n\n" + LocalText("Nothing was written to the scanner's flash memory.");
        return text;
    }
    // Written minus verified, in writing order: with A and B written and only A verified, B is
    // listed. WriteBlock records a block after its last piece, so one that failed part-way is in
    // neither list.
    std::vector<std::uint32_t> unverified;
    for (std::uint32_t a : report.written)
        if (std::find(report.verified.begin(), report.verified.end(), a) == report.verified.end())
            unverified.push_back(a);
    text += "\n\n" + LocalText("The load did not complete. The scanner is still running its boot program "
                               "and keeps it until a firmware load completes.");
    text += "\n" + LocalText("Blocks written and verified:") + " " + AddressList(report.verified);
    text += "\n" + LocalText("Blocks written, not verified:") + " " + AddressList(unverified);
    text += "\n" + LocalText("Repeating the load is safe.");
    return text;
}

CFirmwareLoad::CFirmwareLoad(CScanner& scanner, CFirmwareImage image, Times times)
    : m_scanner(scanner), m_image(std::move(image)), m_times(times)
{
}

// The flag is set under the mutex so that a thread between testing its condition and going to
// sleep cannot miss the wake-up. The worker joins the other two threads, so joining it is enough
// here.
CFirmwareLoad::~CFirmwareLoad()
{
    {
        std::lock_guard lk(m_mutex);
        m_cancel = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

bool CFirmwareLoad::Start()
{
    try {
        m_worker = std::thread([this] { Worker(); });
    } catch (const std::system_error& e) {
        LogPrintf("The firmware load's worker thread could not be started: %s\n", e.what());
        return false;
    }
    return true;
}

int CFirmwareLoad::Join()
{
    if (m_worker.joinable())
        m_worker.join();
    return m_workerResult;
}

// Takes the flag by reference because the condition must read the member again after each wake-up;
// a copy would never change. It also returns on cancel, so a caller that cares must check m_cancel
// itself.
void CFirmwareLoad::WaitFor(const bool& flag)
{
    std::unique_lock lk(m_mutex);
    platform::GetClock().WaitUntil(lk, m_changed, platform::IClock::Forever, [&] { return flag || m_cancel; });
}

void CFirmwareLoad::Fail(CCmdError error, FirmwareLoadReport::Stage stage)
{
    LogPrintf("The firmware load failed: %s\n", error.what());
    m_error = std::move(error);
    m_report.stage = stage;
}

// Outermost frame of the worker thread. It turns any standard exception into a reported failure,
// then collects the settle timer and the writer before announcing the end, so no thread of the
// load outlives it.
void CFirmwareLoad::Worker()
{
    int result = 0;
    try {
        result = WorkerSequence();
    } catch (const std::exception& e) {
        // Escaping the thread would end the process; the dialog must hear of the end.
        CCmdError error(std::string("The firmware load failed: ") + e.what());
        // While the writer is joinable it may be using m_error and m_report, so the worker leaves
        // both alone and sends the error through the queue. Without a writer, the worker records
        // the failure and posts the End message itself.
        if (m_writer.joinable()) {
            // The writer owns the error from here: it fails with it and then ends.
            m_work.Post(std::make_unique<CCmdError>(std::move(error)));
            m_work.Post(std::make_unique<CMessageEnd>());
            WaitFor(m_completed);
            result = 0;
        } else {
            m_work.Flush();
            Fail(std::move(error), FirmwareLoadReport::Stage::Preparing);
            m_display.Post(std::make_unique<CMessageEnd>());
        }
    }
    {
        std::lock_guard lk(m_mutex);
        // Without this, a load that failed early would keep the join below waiting for the rest of
        // the settle time, 4 seconds by default.
        m_settled = true; // ends the settle timer's wait if it still runs
    }
    m_changed.notify_all();
    if (m_settle.joinable())
        m_settle.join();
    if (m_writer.joinable())
        m_writer.join();
    m_workerResult = result;
    // Must stay last: the owner polls this flag, and seeing it true means that the result, error
    // and report are final.
    m_workerEnded = true;
}

void CFirmwareLoad::SettleTimer()
{
    auto& clock = platform::GetClock();
    std::unique_lock lk(m_mutex);
    // Ends at the deadline, on cancel, or when the worker has set m_settled itself because it is
    // finishing.
    clock.WaitUntil(lk, m_changed, clock.After(m_times.settle), [&] { return m_cancel || m_settled; });
    m_settled = true;
    lk.unlock();
    m_changed.notify_all();
}

// Prepares everything, waits out the settle time, then starts the writer and queues the rest of
// its work. Returns the writer's result, or 0 through failEarly when a step before the writer
// fails.
int CFirmwareLoad::WorkerSequence()
{
    using firmwaremsg::kRange;
    using firmwaremsg::kWriteStage;
    using firmwaremsg::kCompareStage;
    // Ends the load before the writer started: nothing was written.
    auto failEarly = [&](CCmdError error) {
        m_work.Flush();
        Fail(std::move(error), FirmwareLoadReport::Stage::Preparing);
        m_display.Post(std::make_unique<CMessageEnd>());
        return 0;
    };

    m_display.Post(Text(kWriteStage, "Reading file..."));
    // A first range from the image's data size, so the bars have a scale until the exact total is
    // known.
    m_display.Post(Count(kRange, CFirmwareImage::FirstRange(m_image.DataBytes())));
    // Started before the blocks are built so that both run side by side: if building takes 1 of
    // the default 4 seconds, only 3 remain to wait.
    m_settle = std::thread([this] { SettleTimer(); });
    m_work.Post(std::make_unique<CMessageStart>());
    m_work.Post(std::make_unique<CMessagePageStart>());

    const CFlashMap* map = m_scanner.GetFlashMap();
    if (!map)
        return failEarly(CCmdError(std::string("The scanner has no flash map; nothing was written.")));
    const std::string creating = LocalText("Creating data...");
    auto blocks = BuildFlashBlocks(m_image.Records(), *map, [&](int, std::uint32_t address) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s at %08x", creating.c_str(), static_cast<unsigned>(address));
        m_display.Post(std::make_unique<CMessageString>(kWriteStage, buf));
    });
    std::size_t total = 0;
    std::vector<std::unique_ptr<CAddressData>> compare;
    for (auto& block : blocks) {
        total += block->GetLength();
        // The writer looks for the guard block in this list, so it must be complete before that
        // thread starts.
        m_report.blocks.push_back(block->GetAddress());
        // The copy has to be taken before the move below, which leaves block empty. The copies are
        // held back until all write blocks are queued.
        compare.push_back(std::make_unique<CAddressData>(*block));
        m_work.Post(Text(kWriteStage, "Writing data..."));
        m_work.Post(std::move(block));
    }

    WaitFor(m_settled);
    {
        std::lock_guard lk(m_mutex);
        // WaitFor returns for a cancel as well as for a settled scanner; this check stops a
        // cancelled load before anything reaches the flash.
        if (m_cancel)
            return failEarly(CCmdError(std::string("The firmware load was cancelled; nothing was written.")));
    }
    bool connected = false;
    // A command error ends the load here, while a plain false is only logged and the writer still
    // starts.
    if (auto error = CatchCmdError([&] { connected = m_scanner.Connect(3); }))
        return failEarly(std::move(*error));
    if (!connected)
        LogPrintf("No scanner answered in its boot program; the first flash command will fail\n");

    {
        std::lock_guard lk(m_mutex);
        m_completed = false;
    }
    // The exact range goes ahead of the writer's first count, so no count outruns its range.
    m_display.Post(Count(kRange, total));
    try {
        m_writer = std::thread([this] { Writer(); });
    } catch (const std::system_error& e) {
        return failEarly(CCmdError(std::string("The firmware writer could not be started: ") + e.what()));
    }
    m_work.Post(Text(kWriteStage, "Write data completed."));
    // This first page end switches the writer from writing to comparing, so it must stand between
    // the last block to write and the first to compare.
    m_work.Post(std::make_unique<CMessagePageEnd>());
    m_work.Post(Text(kCompareStage, "Compare data..."));
    m_work.Post(std::make_unique<CMessagePageStart>());
    for (auto& block : compare)
        m_work.Post(std::move(block));
    m_work.Post(Text(kCompareStage, "Compare data completed."));
    m_work.Post(std::make_unique<CMessagePageEnd>());
    m_work.Post(std::make_unique<CMessageEnd>());

    // Woken by the writer's last step or by a cancel; the join then makes m_writerResult final in
    // either case.
    WaitFor(m_completed);
    m_writer.join();
    return m_writerResult;
}

// Body of the writer thread: an optional guard erase, then the queue until its End message. Result
// 1 is reached only past the last comparison; any standard exception leaves it 0. Both ways post
// End to the display before m_completed is set.
void CFirmwareLoad::Writer()
{
    int result = 0;
    try {
        // Erased first, the guard block makes the scanner come back in its boot program should
        // the load be cut off; a scanner found in its boot program has no valid image to guard.
        if (m_scanner.IsMainFirmware())
            if (const CFlashMap* map = m_scanner.GetFlashMap()) {
                const std::uint32_t guard = map->GetGuardBlockAddress();
                if (std::find(m_report.blocks.begin(), m_report.blocks.end(), guard) != m_report.blocks.end()) {
                    // Set before the erase is sent, so a command that fails midway still counts as
                    // having touched the flash.
                    m_report.flashChanged = true;
                    m_scanner.EraseFlashBlock(guard);
                }
            }
        bool comparing = false;
        for (bool running = true; running;) {
            std::unique_ptr<CMessage> message = m_work.Get(true);
            if (!message)
                continue;
            switch (message->GetKind()) {
            case CAddressData::kKind: {
                const auto& block = static_cast<const CAddressData&>(*message);
                // The same message kind serves both passes; only the page end seen before it
                // decides which one a block gets.
                comparing ? CompareBlock(block) : WriteBlock(block);
                break;
            }
            case CMessagePageEnd::kKind:
                comparing = true;
                break;
            case CMessageStart::kKind:
            case CMessagePageStart::kKind:
                break;
            case CMessageEnd::kKind:
                running = false;
                break;
            case CCmdError::kKind:
                // The throw copies the error, which outlives the message destroyed while
                // unwinding. The handler below then treats it like a failure of the writer's own.
                throw static_cast<const CCmdError&>(*message);
            default:
                m_display.Post(std::move(message));
                break;
            }
        }
        m_report.stage = FirmwareLoadReport::Stage::Verified;
        m_display.Post(std::make_unique<CMessageEnd>());
        auto& clock = platform::GetClock();
        std::unique_lock lk(m_mutex);
        // The display already has its End message, but the worker is held until this pause is
        // over, so the dialog stays open on its final state, for 2 seconds by default. A cancel
        // shortens the pause without changing the result.
        clock.WaitUntil(lk, m_changed, clock.After(m_times.pause), [&] { return m_cancel; });
        result = 1;
    } catch (const std::exception& e) {
        const auto* command = dynamic_cast<const CCmdError*>(&e);
        // The dynamic_cast keeps a command error whole; other exceptions are wrapped with their
        // text so that m_error has a single type.
        Fail(command ? *command : CCmdError(std::string("The firmware writer failed: ") + e.what()),
             FirmwareLoadReport::Stage::Flash);
        // The End message is the last thing the worker queues, so after this wait no block or text
        // is still to come from it.
        m_work.WaitForKind(CMessageEnd::kKind);
        m_display.Post(std::make_unique<CMessageEnd>());
    }
    {
        std::lock_guard lk(m_mutex);
        m_writerResult = result;
        m_completed = true;
    }
    m_changed.notify_all();
}

// Erases the whole block once, then writes it piece by piece. Each piece is counted after its
// write returns, so the bar shows data sent without an error, and the block is recorded only when
// no piece has failed.
void CFirmwareLoad::WriteBlock(const CAddressData& block)
{
    m_report.flashChanged = true;
    m_scanner.EraseFlashBlock(block.GetAddress());
    CMsgBuffer piece;
    for (const FlashPiece& p : SplitFlashTransfer(block.GetAddress(), block.GetLength())) {
        piece.Assign(block.GetData() + p.offset, p.length);
        m_scanner.WriteFlashData(p.address, piece);
        LogPrintf("Address : %Xh\n", static_cast<unsigned>(p.address));
        m_display.Post(Count(firmwaremsg::kWritten, p.length));
    }
    m_report.written.push_back(block.GetAddress());
}

// Reads the block back in the same pieces as it was written and stops the load at the first
// difference by throwing to the writer's handler. Blocks verified earlier stay in the report.
void CFirmwareLoad::CompareBlock(const CAddressData& block)
{
    for (const FlashPiece& p : SplitFlashTransfer(block.GetAddress(), block.GetLength())) {
        CAddressData back(p.address, nullptr, p.length);
        m_scanner.ReadFlash(back);
        const std::uint8_t* want = block.GetData() + p.offset;
        const auto [got, expected] = std::mismatch(back.GetData(), back.GetData() + p.length, want);
        if (got != back.GetData() + p.length) {
            // The offset within the piece is added to the piece's address: for a piece at 10000h
            // whose fifth byte differs, the offset is 4 and the address 10004h.
            const auto address = static_cast<std::uint32_t>(p.address + (got - back.GetData()));
            m_report.firstDifference = address;
            CCmdError error(std::string("Data Compare Error"));
            error.SetCommand("comparing flash block " + Hex(block.GetAddress()));
            error.SetExtraText(LocalText("first difference at") + " " + Hex(address));
            throw error;
        }
        m_display.Post(Count(firmwaremsg::kCompared, p.length));
    }
    m_report.verified.push_back(block.GetAddress());
}
