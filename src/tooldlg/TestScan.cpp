#include "tooldlg/TestScan.h"

#include "Scanner/Scanner.h"
#include "cdb/MessageLong.h"
#include "link/CmdError.h"
#include "pipeline/core/ControlMessages.h"
#include "pipeline/core/MessageImage.h"

#include <memory>

namespace {

constexpr std::int32_t kGray = 2;
constexpr std::int32_t kColour = 5;

void Scan(CScanner& scanner, const TestScanChoice& choice, CImage& page)
{
    // The QF-M850 family has two sensor layouts; the service page says which one is fitted.
    if (scanner.IsModelGroup2()) {
        const std::uint8_t code = scanner.GetSensorType().first;
        if (code <= 2)
            scanner.SetSensorLayout(code);
    }
    // The window's composition is not one of the pipeline's settings; it is taken from the
    // record as it stands when the reader sends the window.
    scanner.composition = choice.colour ? kColour : kGray;
    // The consumer's copy is taken before the reader starts changing the scanner's record.
    CSetting copy(scanner);
    scanner.StartPipeline();
    try {
        const std::int32_t res = choice.resolution;
        const std::int32_t settings[][2] = {{11, 0},  {1, choice.duplex ? 1 : 0}, {2, res}, {3, res}, {4, -1},
                                            {5, -1},  {6, 0}, {7, 0}, {8, 8}, {9, choice.colour ? 3 : 1}};
        for (const auto& s : settings)
            scanner.ControlQueue().Post(std::make_unique<CMessageLong>(s[0], s[1]));
        scanner.ControlQueue().Post(std::make_unique<CMessageStart>());
        scanner.ControlQueue().Post(std::make_unique<CMessageEnd>());
        std::unique_ptr<CMessageImage> image = scanner.GetPageImage(copy);
        if (!image)
            throw CCmdError("The scanner delivered no page.");
        page = std::move(static_cast<CImage&>(*image));
    } catch (...) {
        scanner.StopPipeline();
        throw;
    }
    scanner.StopPipeline();
}

} // namespace

void ScanTestPage(CScanner& scanner, const TestScanChoice& choice, CImage& page)
{
    const CSetting saved(scanner);
    try {
        Scan(scanner, choice, page);
    } catch (...) {
        scanner.Record() = saved.Record();
        throw;
    }
    scanner.Record() = saved.Record();
}
