// One page image from the image queue, and the one-page scan of the paper adjustments.
#include "Scanner/Scanner.h"

#include "cdb/MessageLong.h"
#include "link/CmdError.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageImage.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Keeps the first error and drops later ones, since the first is the one that ended the work. The
// message is consumed either way.
void Remember(std::optional<CCmdError>& error, std::unique_ptr<CMessage> m)
{
    if (auto e = MessageCast<CCmdError>(std::move(m)); e && !error)
        error = std::move(*e);
}

} // namespace

std::unique_ptr<CMessageImage> CScanner::GetPageImage(CSetting& settings)
{
    std::optional<CCmdError> error;
    std::unique_ptr<CMessage> m;
    // Until the page begins: setting changes follow the stream, errors wait for the end.
    for (;;) {
        // A null message is no end of anything: PrepareScan and ConverterProc pass nulls down the
        // queues while the reader waits, so the loop just asks again.
        m = m_imageQueue.Get(true);
        if (!m)
            continue;
        const int kind = m->GetKind();
        // The message that ends this loop stays in m and is the first one the collecting loop
        // below handles.
        if (kind == CMessageImage::kKind || kind == CMessagePageEnd::kKind || kind == CMessageEnd::kKind)
            break;
        if (kind == CCmdError::kKind)
            Remember(error, std::move(m));
        else if (kind == CMessageLong::kKind)
            settings.ApplySetting(static_cast<const CMessageLong&>(*m));
    }
    // The batch ended before another page began: null tells the caller there are no more pages,
    // unless an error has been waiting to be thrown.
    if (m->GetKind() == CMessageEnd::kKind) {
        if (error)
            throw *error;
        return nullptr;
    }

    // Each strip goes into the page as it comes, and back to the converter for reuse: the
    // page never holds its lines twice.
    auto page = std::make_unique<CMessageImage>();
    std::int32_t bytesPerLine = 0;
    bool begun = false;
    const auto append = [&](std::unique_ptr<CMessageImage> strip) {
        if (!begun) {
            begun = true;
            bytesPerLine = strip->GetBytesPerLine();
            // The first strip fixes the page's format. The page starts at height 0 and grows with
            // each strip.
            if (!page->Create(strip->GetWidth(), bytesPerLine, 0, strip->GetBitsPerSample(),
                              strip->GetSamplesPerPixel(), strip->GetPlaneFlag()))
                throw CCmdError("Not enough memory.");
            page->SetResolution(strip->GetXResolution(), strip->GetYResolution());
        }
        // The old height is the index of the first new line, so it must be read before SetHeight
        // changes it.
        std::int32_t y = page->GetHeight();
        if (!page->SetHeight(y + strip->GetHeight()))
            throw CCmdError("Not enough memory.");
        if (strip->GetBytesPerLine() == bytesPerLine) {
            if (strip->GetImageSize() > 0)
                std::memcpy(page->GetLine(y), strip->GetBits(), strip->GetImageSize());
        } else {
            // A strip of other lines: as much of each line as fits, the rest of it zero.
            const std::size_t line = static_cast<std::size_t>(bytesPerLine);
            // With page lines of 100 bytes, a strip line of 80 is copied whole and 20 bytes are
            // zeroed; of a strip line of 120 the last 20 bytes are dropped.
            const std::size_t n = std::min(line, static_cast<std::size_t>(strip->GetBytesPerLine()));
            for (std::int32_t k = 0; k < strip->GetHeight(); ++k, ++y) {
                std::memcpy(page->GetLine(y), strip->GetLine(k), n);
                std::memset(page->GetLine(y) + n, 0, line - n);
            }
        }
        // ConverterProc takes its next strip from this pool, so the strip may be given back only
        // after its lines are copied.
        m_strips.Give(std::move(strip));
    };
    // The first pass works on the message left over from the loop above; a new one is fetched only
    // while the page is still open, so nothing of the next page is taken off the queue.
    for (bool collecting = true; collecting; m = collecting ? m_imageQueue.Get(true) : nullptr) {
        if (!m)
            continue;
        switch (m->GetKind()) {
        case CMessageImage::kKind:
            append(MessageCast<CMessageImage>(std::move(m)));
            break;
        case CMessagePageEnd::kKind:
            collecting = false;
            break;
        case CCmdError::kKind:
            Remember(error, std::move(m));
            break;
        // The end of the batch also closes a page that got no page end: what has arrived is
        // returned, unless an error was remembered.
        case CMessageEnd::kKind:
            if (error)
                throw *error;
            collecting = false;
            break;
        default:
            break;
        }
    }
    return page;
}

// Runs a batch of one page and returns its image, or null when the batch brought none. On success
// the pipeline is left for the caller to stop; on an exception it is stopped here.
std::unique_ptr<CMessageImage> CScanner::StartOnePageBatch(const PageWindow& window)
{
    if (IsModelGroup2()) {
        const std::uint8_t code = GetSensorType().first;
        if (code <= 2)
            SetSensorLayout(code);
    }
    // The consumer's copy is taken before the reader starts changing the scanner's record.
    CSetting copy(*this);
    StartPipeline();
    try {
        // Pairs of setting id and value. The ids are those PrepareScan reports back: 11 is the
        // scan mode, 8 the bits per sample and 9 the channels, so this asks for 8 bits in one
        // channel.
        const std::int32_t settings[][2] = {{11, 0},
                                            {2, window.xres},
                                            {3, window.yres},
                                            {4, -1},
                                            {5, window.length},
                                            {6, window.left},
                                            {7, window.top},
                                            {8, 8},
                                            {9, 1}};
        // The settings have to be queued ahead of the start message, because PrepareScan stops
        // applying them once it sees the start.
        for (const auto& s : settings)
            m_controlQueue.Post(std::make_unique<CMessageLong>(s[0], s[1]));
        m_controlQueue.Post(std::make_unique<CMessageStart>());
        // With the end already queued, FinishPage finds it right after the page and the reader
        // finishes by itself.
        m_controlQueue.Post(std::make_unique<CMessageEnd>());
        return GetPageImage(copy);
    } catch (...) {
        StopPipeline();
        throw;
    }
}

void CScanner::ScanPage(CImage& destination)
{
    std::unique_ptr<CMessageImage> page = StartOnePageBatch({xResolution, yResolution, -1, 0, 0});
    StopPipeline();
    // Without a page the destination keeps its old content. Otherwise only the image part of the
    // message is moved out.
    if (page)
        destination = std::move(static_cast<CImage&>(*page));
}
