#pragma once

// The scanner object on an in-process virtual scanner (CSTIIF, the virtual still-image
// driver, the device model), with the raw image bytes the device delivers kept for
// comparison, and the settings of a page scan.

#include "Scanner/ScannerKorvo.h"
#include "Scanner/VirtualScannerRig.h"
#include "cdb/MessageLong.h"
#include "vscanner/ScannerConfig.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pipelinetest {

struct PageSettings {
    bool duplex = true;
    int dpi = 600;
    std::int32_t width = -1;   // pixels of a side; -1 the full width
    std::int32_t length = -1;  // lines; -1 the full length
    int bits = 8;
    int channels = 1;
};

inline vscanner::ScannerConfig Config(vscanner::Model model, vscanner::SensorLayout layout)
{
    vscanner::ScannerConfig c;
    c.model = model;
    c.layout = layout;
    return c;
}

struct PipelineRig : VirtualScannerRig<CScannerKorvo> {
    explicit PipelineRig(const vscanner::ScannerConfig& config = {}) : VirtualScannerRig(config)
    {
        target.KeepImageData(true);
        device->SetEndlessTray(true);
    }

    // The settings of a page into the scanner's record, as the control queue carries them.
    void Apply(const PageSettings& p)
    {
        const std::int32_t values[][2] = {{11, 0}, {1, p.duplex ? 1 : 0}, {2, p.dpi}, {3, p.dpi}, {4, p.width},
                                          {5, p.length}, {6, 0}, {7, 0}, {8, p.bits}, {9, p.channels}};
        for (const auto& v : values)
            scanner->ApplySetting(CMessageLong(v[0], v[1]));
        scanner->bytesPerLine = scanner->BytesPerLine(scanner->width);
    }

    // Starts a page scan with the scanner's own operations, as the reader does.
    void StartScan(const PageSettings& p)
    {
        Apply(p);
        scanner->DefineScanMode();
        scanner->SetWindow(0);
        scanner->SetWindow(1);
        scanner->Scan(p.duplex, 0);
    }
};

} // namespace pipelinetest
