#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vscanner {

// What a SCAN asks for, by its window identifier byte: 00/01 a page, FEh a lit measurement,
// FFh a dark measurement, FDh a paper-white measurement.
enum class ScanKind { Page, Lit, Dark, PaperWhite };

// One window definition (SET WINDOW) as the device reads it; distances in 1/1200 inch.
struct WindowSpec {
    int id = 0;
    int xResolution = 0;
    int yResolution = 0;
    std::uint32_t left = 0;
    std::int32_t top = 0;  // signed: a page may start before the registration point
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    int channels = 1;      // composition 2 = one plane, 5 = three
    int bitsPerSample = 8;
    std::uint8_t source = 0x10;

    int WidthPixels() const { return static_cast<int>(std::uint64_t{width} * static_cast<std::uint32_t>(xResolution) / 1200); }
    std::uint64_t LengthLines() const { return std::uint64_t{length} * static_cast<std::uint32_t>(yResolution) / 1200; }
};

// Throws CSenseError 5/26h/00h for a block the device cannot scan with: a window reaching
// beyond the sensor (sensorWidth600: positions of one side at 600 dpi), a resolution
// outside 100..600 dpi, a sample depth other than 8 or 12 bits.
WindowSpec DecodeWindow(std::span<const std::uint8_t> block, std::uint32_t sensorWidth600);

// Front end and LED values of one side, per colour (red, green, blue), from the
// adjustment-data page (E1h). LED values above 8191 act as 8191.
struct FrontEndSide {
    std::array<std::uint8_t, 3> gain{};
    std::array<std::uint8_t, 3> offset{};
    std::array<std::uint16_t, 3> led{};
};
std::array<FrontEndSide, 2> DecodeAdjustPage(std::span<const std::uint8_t> page);

// Everything a scan depends on, fixed when the SCAN arrives: later pages and values
// change the next scan, not this one.
struct ScanSnapshot {
    std::uint64_t number = 0;  // scans since the device was made: part of the noise's key
    ScanKind kind = ScanKind::Page;
    bool duplex = false;
    bool fullLength = false;   // page 32h byte 10 bit 20h: the page runs to the sheet's end
    std::array<WindowSpec, 2> windows{};
    std::array<FrontEndSide, 2> frontEnd{};
    std::int16_t registOn = 0;   // 600-dpi dots added at the leading edge (second word)
    std::int16_t registOff = 0;  // 600-dpi dots added at the trailing edge (first word)
    std::uint16_t factoryScale = 0x8000;
    std::uint16_t userScale = 0x8000;
    std::int32_t distanceMicrometres = 0;  // the service page's reading-position distance
    bool exitBand = false;     // the page runs on over the exit band (see CPageGeometry)
};

} // namespace vscanner
