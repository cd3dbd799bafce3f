// korvo-scanpicture FILE.bmp [MODEL] [DPI]: one page of the built-in virtual scanner's
// demonstration tray through the tool's own road (the scanner object, the still-image
// transport, the reader and converter threads, page assembly), written as a bitmap. It
// draws the README's picture of a scanned page.
#include "Scanner/ScannerKorvo.h"
#include "app/VirtualScannerAttachment.h"
#include "link/CmdError.h"
#include "pipeline/core/BmpWriter.h"
#include "pipeline/core/Image.h"
#include "vscanner/VirtualScanner.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvo-scanpicture FILE.bmp [MODEL] [DPI]\n");
        return 2;
    }
    const std::string model = argc > 2 ? argv[2] : "QF-7410A";
    const int dpi = argc > 3 ? std::atoi(argv[3]) : 300;
    auto attachment = CVirtualScannerAttachment::Attach(model);
    if (!attachment) {
        std::fprintf(stderr, "no virtual scanner of model \"%s\"\n", model.c_str());
        return 2;
    }
    attachment->Device().SetEndlessTray(true);
    std::string failure;
    {
        CScannerKorvo scanner;
        if (!scanner.ConnectByName("STI\\" + attachment->Device().Identity().friendlyName)) {
            std::fprintf(stderr, "the virtual scanner did not connect\n");
            return 1;
        }
        scanner.duplex = 1;
        scanner.SetResolution(static_cast<std::uint16_t>(dpi), static_cast<std::uint16_t>(dpi));
        CImage page;
        if (auto error = CatchCmdError([&] { scanner.ScanPage(page); })) {
            failure = error->GetMessageText();
        } else {
            failure = WriteBmp(page, argv[1]);
        }
        scanner.Close();
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    return 0;
}
