// The reader and converter threads of one scan batch.
#include "Scanner/Scanner.h"

#include "app/base/Log.h"
#include "cdb/CommandSet.h"
#include "cdb/MessageLong.h"
#include "link/CmdError.h"
#include "pipeline/LineToPixel.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageImage.h"
#include "ui/MessageBox.h"

#include <cstdio>
#include <new>
#include <optional>
#include <system_error>

namespace {

bool IsSpecialScanMode(std::int32_t mode) { return mode == 253 || (mode >= 509 && mode <= 511); }

std::unique_ptr<CMessageLong> Setting(std::int32_t id, std::int32_t value)
{
    return std::make_unique<CMessageLong>(id, value);
}

// What a thread hands on when something other than a command error ends it.
std::unique_ptr<CCmdError> ErrorOf(const std::exception& e)
{
    // Running out of memory gets the same text that GetPageImage uses; other exceptions pass on
    // their own.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return std::make_unique<CCmdError>("Not enough memory.");
    return std::make_unique<CCmdError>(e.what());
}

} // namespace

// Starts the converter before the reader. The earlier threads must be joined before the flags are
// reset, or an old thread could miss its cancel or set a done flag that belongs to the new batch.
void CScanner::StartPipeline()
{
    // Threads of an earlier batch that nobody joined have ended or are told to now.
    JoinPipelineThreads();
    m_cancel = false;
    m_readerDone = false;
    m_converterDone = false;
    // The settings are copied here on the calling thread, before the reader exists, so the copy
    // cannot run into the reader's ApplySetting calls.
    m_converterThread = std::thread([this, settings = CSetting(*this)] { ConverterProc(settings); });
    try {
        m_readerThread = std::thread([this] { ReaderProc(); });
    } catch (const std::system_error&) {
        // Without a reader the converter would wait for ever: give it the end of the batch.
        m_rawQueue.Post(std::make_unique<CMessageEnd>());
        m_converterThread.join();
        m_readerDone = true;
        throw;
    }
    m_pipelineRunning = true;
}

// Asks without waiting for a scan to finish. Once both threads have set their done flags, it also
// joins them, which is quick because setting the flag is the last thing each thread does.
bool CScanner::IsPipelineBusy()
{
    if ((m_readerThread.joinable() && !m_readerDone) || (m_converterThread.joinable() && !m_converterDone))
        return true;
    if (m_readerThread.joinable())
        m_readerThread.join();
    if (m_converterThread.joinable())
        m_converterThread.join();
    m_pipelineRunning = false;
    return false;
}

void CScanner::CancelPipeline()
{
    // The flag is set before the wake-up, so a woken reader sees it; the other way round it could
    // find the flag still clear and go back to waiting. ReadToQueue does not look at the flag, so
    // a page already being read goes on to its end.
    m_cancel = true;
    m_controlQueue.WakeWaiters();
}

void CScanner::StopPipeline()
{
    // The threads are joined before the queues are flushed, as a running thread could still post
    // into a queue just emptied. The cancel flag is cleared last, when no thread needs it any
    // more.
    JoinPipelineThreads();
    m_imageQueue.Flush();
    m_rawQueue.Flush();
    m_controlQueue.Flush();
    m_statusQueue.Flush();
    m_cancel = false;
}

// Takes control messages up to the start message, then sets up the device and starts the scan.
// True means that image data is ready to be read; false means that the batch ended or was
// cancelled.
bool CScanner::PrepareScan()
{
    bool started = false;
    while (!started) {
        std::unique_ptr<CMessage> m = m_controlQueue.GetUnless(m_cancel);
        if (!m) {
            if (m_cancel)
                return false;
            // The wait ended with no message and no cancel. The null travels through the converter
            // to the image queue, so that a consumer blocked there wakes too.
            m_rawQueue.Post(nullptr);
            continue;
        }
        switch (m->GetKind()) {
        case CMessageStart::kKind:
            started = true;
            break;
        case CCmdError::kKind:
            throw CCmdError(*MessageCast<CCmdError>(std::move(m)));
        case CMessageEnd::kKind:
            return false;
        case CMessageLong::kKind:
            // Applied to the scanner first and then handed on, because the post gives the message
            // away. The converter updates its own copy of the settings from it.
            ApplySetting(static_cast<const CMessageLong&>(*m));
            m_rawQueue.Post(std::move(m));
            break;
        default:
            m_rawQueue.Post(std::move(m));
            break;
        }
    }
    // A batch cancelled while it started reads no page.
    if (m_cancel)
        return false;
    DefineScanMode();
    SetWindow(0);
    SetWindow(1);
    const bool special = IsSpecialScanMode(scanMode);
    if (special)
        WriteAdjustData();
    Scan(duplex != 0, static_cast<std::uint32_t>(scanMode));
    if (special)
        m_rawQueue.Post(Setting(12, modeParameter));
    // The scanner's values after setup are sent as settings again. They enter the raw queue ahead
    // of the page's first block, so the converter works with what was scanned rather than with
    // what was asked for.
    m_rawQueue.Post(Setting(11, scanMode));
    m_rawQueue.Post(Setting(2, xResolution));
    m_rawQueue.Post(Setting(3, yResolution));
    m_rawQueue.Post(Setting(4, width));
    m_rawQueue.Post(Setting(5, length));
    m_rawQueue.Post(Setting(8, bitsPerSample));
    m_rawQueue.Post(Setting(9, channels));
    m_rawQueue.Post(Setting(10, BytesPerLine(width)));
    m_rawQueue.Post(Setting(53, GetOutputSelection()));
    return true;
}

// Closes the page and then holds the reader until the batch's end, a cancel or an error arrives.
// Other control messages are taken and dropped meanwhile.
bool CScanner::FinishPage()
{
    // The page-end status is read for the device's sake; its content is not used.
    IgnoreCmdError("reading the page end status", [&] {
        CommandBlock status = cmd::ReadPageEndStatus();
        Execute(status);
    });
    // Posted before the wait below, so the consumer gets its finished page without waiting for the
    // end of the batch.
    m_rawQueue.Post(std::make_unique<CMessagePageEnd>());
    for (;;) {
        std::unique_ptr<CMessage> m = m_controlQueue.GetUnless(m_cancel);
        if (!m) {
            if (m_cancel)
                return false;
            continue;
        }
        if (m->GetKind() == CMessageEnd::kKind)
            return false;
        if (m->GetKind() == CCmdError::kKind)
            throw CCmdError(*MessageCast<CCmdError>(std::move(m)));
    }
}

// Whatever ends the reading, an error goes into the raw queue first and the end message after it.
// The converter leaves its loop only on that end, so no path may skip it.
void CScanner::ReaderProc()
{
    try {
        while (PrepareScan()) {
            SetEndOfData(false);
            ReadToQueue(m_rawQueue);
            if (!FinishPage())
                break;
        }
    } catch (CCmdError& e) {
        m_rawQueue.Post(std::make_unique<CCmdError>(std::move(e)));
    } catch (const std::exception& e) {
        m_rawQueue.Post(ErrorOf(e));
    }
    m_rawQueue.Post(std::make_unique<CMessageEnd>());
    m_readerDone = true;
}

// Turns raw blocks into strips and passes the other messages on in their order, so settings,
// strips and page ends stay in step. The settings are its own copy, changed only by messages,
// while the reader changes the scanner's.
void CScanner::ConverterProc(CSetting settings)
{
    // Blocks need not end on a line boundary; the bytes of a line cut in two wait here for the
    // next block.
    CByteArray leftover;
    bool firstStrip = false;
    std::optional<linetopixel::CLineConverter> converter;
    bool ended = false;
    try {
        while (!ended) {
            std::unique_ptr<CMessage> m = m_rawQueue.Get(true);
            if (!m) {
                m_imageQueue.Post(nullptr);
                continue;
            }
            switch (m->GetKind()) {
            case CMsgBuffer::kKind: {
                std::unique_ptr<CMsgBuffer> raw = MessageCast<CMsgBuffer>(std::move(m));
                // Built at the first block, when the settings ahead of it have been applied. Each
                // later setting discards it, so the next block gets one that matches.
                if (!converter)
                    converter.emplace(settings, GetSensorLayout());
                std::unique_ptr<CMessageImage> strip = converter->Convert(leftover, *raw, m_strips.Take());
                if (!strip)
                    throw std::bad_alloc();
                // Convert has read the block by now, so ReadBlock may fill its memory again.
                m_readBuffers.Give(std::move(raw));
                // Bits and bytes per line are announced from the strip itself and ahead of it, so
                // GetPageImage applies them before the page begins.
                if (!firstStrip) {
                    firstStrip = true;
                    m_imageQueue.Post(Setting(8, strip->GetBitsPerSample()));
                    m_imageQueue.Post(Setting(10, strip->GetBytesPerLine()));
                }
                m_imageQueue.Post(std::move(strip));
                break;
            }
            case CMessagePageEnd::kKind:
                if (!leftover.IsEmpty()) {
                    char text[64];
                    std::snprintf(text, sizeof text, "pData->GetSize() = %d", static_cast<int>(leftover.GetSize()));
                    ui::AfxMessageBox(text);
                }
                m_imageQueue.Post(std::move(m));
                break;
            case CMessageEnd::kKind:
                m_imageQueue.Post(std::move(m));
                ended = true;
                break;
            case CMessageLong::kKind: {
                const auto& setting = static_cast<const CMessageLong&>(*m);
                settings.ApplySetting(setting);
                converter.reset();
                // Settings 8 and 10 are held back here; the next strip announces its own values in
                // their place.
                if (setting.GetId() == 8 || setting.GetId() == 10)
                    firstStrip = false;
                else
                    m_imageQueue.Post(std::move(m));
                break;
            }
            default:
                m_imageQueue.Post(std::move(m));
                break;
            }
        }
    } catch (const std::exception& e) {
        // The batch's consumer learns why, and still gets its end once the reader is done.
        LogPrintf("Converter: %s\n", e.what());
        m_imageQueue.Post(ErrorOf(e));
        // The raw queue is emptied up to the reader's end message, with blocks and nulls dropped.
        // The consumer's end therefore comes after the error and after the reader's last post.
        while (!ended) {
            std::unique_ptr<CMessage> m = m_rawQueue.Get(true);
            ended = m && m->GetKind() == CMessageEnd::kKind;
        }
        m_imageQueue.Post(std::make_unique<CMessageEnd>());
    }
    m_converterDone = true;
}
