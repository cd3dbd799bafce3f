// One sheet through the scan pipeline, split into its two sides.
#include "Scanner/Scanner.h"

#include "adjust/AdjustNotice.h"
#include "adjust/PaperImages.h"
#include "cdb/ServiceData.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageImage.h"

namespace {

// IsPaperEjecting is asked back to back at most this often before the user is told.
constexpr int kEjectPolls = 101;

} // namespace

// Scans one sheet and hands its sides back cropped to wantedWidth. Without duplexScan only front
// is filled. If no page arrives, both images stay as the caller passed them, so callers should
// pass empty ones. Once the batch has started, the pipeline is stopped on the normal way out and
// on any exception.
void CScanner::ScanPaper(CImage& front, CImage& back, std::int32_t leftOffset, std::int32_t topOffset,
                         std::int32_t wantedWidth, std::int32_t windowLength, std::int32_t xres, std::int32_t yres,
                         bool fullLength, bool duplexScan)
{
    bytesPerLine = BytesPerLine(wantedWidth);
    if (fullLength) {
        // Full length overrides the caller's windowLength.
        scanOptionFlag = 1;
        windowLength = -1;
    }
    std::unique_ptr<CMessageImage> page = StartOnePageBatch({xres, yres, windowLength, leftOffset, topOffset});
    try {
        bool ejected = false;
        for (int i = 0; i < kEjectPolls && !ejected; ++i)
            ejected = IsPaperEjecting();
        // Running out of polls only informs the user; the page is still processed afterwards.
        if (!ejected)
            ShowAdjustMessage("Erro wait paper eject process is time limitation.");

        if (page) {
            if (duplexScan) {
                CServiceData service;
                ReadServicePage(service);
                DuplexLayout layout;
                layout.distanceLines = DistanceLines(xres, service.GetReadingDistance());
                // By now the reader has set the full width (identifier 4 with -1).
                layout.sideWidth = width;
                layout.channels = channels;
                layout.bitsPerSample = bitsPerSample;
                // Replaces the value derived from wantedWidth above, because the page rows are as
                // long as the full width requires.
                bytesPerLine = BytesPerLine(width);
                layout.pageBytesPerLine = bytesPerLine;
                if (!SplitDuplexPage(*page, layout, front, back))
                    throw CCmdError("Not enough memory.");
            } else {
                front = static_cast<const CImage&>(*page);
            }
            // The sides hold their own pixels by now, so the page can be released before cropping
            // needs memory for further images.
            page.reset();
            for (CImage* side : {&front, &back})
                if (side->GetBits() != nullptr && !CropToWidth(*side, xres, wantedWidth))
                    throw CCmdError("Not enough memory.");
        }
    } catch (...) {
        StopPipeline();
        throw;
    }
    StopPipeline();
}
