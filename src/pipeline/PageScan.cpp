// One page image from the image queue, and the one-page scan of the paper adjustments.
#include "Scanner/Scanner.h"

#include "cdb/MessageLong.h"
#include "link/CmdError.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageImage.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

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
        m = m_imageQueue.Get(true);
        if (!m)
            continue;
        const int kind = m->GetKind();
        if (kind == CMessageImage::kKind || kind == CMessagePageEnd::kKind || kind == CMessageEnd::kKind)
            break;
        if (kind == CCmdError::kKind)
            Remember(error, std::move(m));
        else if (kind == CMessageLong::kKind)
            settings.ApplySetting(static_cast<const CMessageLong&>(*m));
    }
    if (m->GetKind() == CMessageEnd::kKind) {
        if (error)
            throw *error;
        return nullptr;
    }

    // The strips are owned, not copied, and each is freed as soon as it is in the page.
    std::vector<std::unique_ptr<CMessageImage>> strips;
    std::size_t lines = 0;
    for (bool collecting = true; collecting; m = collecting ? m_imageQueue.Get(true) : nullptr) {
        if (!m)
            continue;
        switch (m->GetKind()) {
        case CMessageImage::kKind: {
            auto strip = MessageCast<CMessageImage>(std::move(m));
            lines += static_cast<std::size_t>(strip->GetHeight());
            strips.push_back(std::move(strip));
            break;
        }
        case CMessagePageEnd::kKind:
            collecting = false;
            break;
        case CCmdError::kKind:
            Remember(error, std::move(m));
            break;
        case CMessageEnd::kKind:
            if (error)
                throw *error;
            collecting = false;
            break;
        default:
            break;
        }
    }

    auto page = std::make_unique<CMessageImage>();
    const CMessageImage* head = strips.empty() ? nullptr : strips.front().get();
    const std::int32_t bytesPerLine = head ? head->GetBytesPerLine() : 0;
    if (!page->Create(head ? head->GetWidth() : 0, bytesPerLine, static_cast<std::int32_t>(lines),
                      head ? head->GetBitsPerSample() : 0, head ? head->GetSamplesPerPixel() : 0,
                      head ? head->GetPlaneFlag() : 0))
        throw CCmdError("Not enough memory.");
    if (head)
        page->SetResolution(head->GetXResolution(), head->GetYResolution());
    std::int32_t y = 0;
    for (auto& strip : strips) {
        const std::size_t n = static_cast<std::size_t>(std::min(bytesPerLine, strip->GetBytesPerLine()));
        if (strip->GetBytesPerLine() == bytesPerLine) {
            if (strip->GetImageSize() > 0)
                std::memcpy(page->GetLine(y), strip->GetBits(), strip->GetImageSize());
            y += strip->GetHeight();
        } else {
            for (std::int32_t line = 0; line < strip->GetHeight(); ++line, ++y)
                std::memcpy(page->GetLine(y), strip->GetLine(line), n);
        }
        strip.reset();
    }
    return page;
}

void CScanner::ScanPage(CImage& destination)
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
        const std::int32_t settings[][2] = {{11, 0}, {2, xResolution}, {3, yResolution}, {4, -1}, {5, -1},
                                            {6, 0},  {7, 0},           {8, 8},           {9, 1}};
        for (const auto& s : settings)
            m_controlQueue.Post(std::make_unique<CMessageLong>(s[0], s[1]));
        m_controlQueue.Post(std::make_unique<CMessageStart>());
        m_controlQueue.Post(std::make_unique<CMessageEnd>());
        if (std::unique_ptr<CMessageImage> page = GetPageImage(copy))
            destination = std::move(static_cast<CImage&>(*page));
    } catch (...) {
        StopPipeline();
        throw;
    }
    StopPipeline();
}
