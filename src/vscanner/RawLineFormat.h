#pragma once

#include "vscanner/ScannerConfig.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vscanner {

// The contact image sensor at one resolution: per side three chips of T positions each,
// read out in parallel. A sensor position u (0 .. 3T-1 of one side) is where a pixel lies
// across the sensor; the image the host builds puts the pixels in this order.
//
// The line is sent as slots: for every readout index r (0 .. T-1) one sample of each of the
// six chips, slot 0..5. Slots 2, 4, 5 are the front chips, 0, 1, 3 the back chips. A chip
// reads its positions from the end: readout r of the chip that covers positions
// [cT, (c+1)T) is position cT + T-1-r. Slots 5/1 carry the chip at c = 0, slots 2/3 c = 1,
// slots 4/0 c = 2.
//
// Not every position carries a picture: the chips overlap at their joins, and the host
// drops the overlap. The 8-bit readers and the 12-bit measurement readers drop slightly
// different positions on layout B; a position either keeps carries signal, every other
// reads 0.
struct SensorGeometry {
    int resolution = 600;
    int chipLength = 0;               // T
    int sideWidth = 0;                // 3T
    std::vector<std::uint8_t> kept;   // per sensor position of a side: 1 = carries signal
    std::vector<std::uint8_t> kept8;  // the same for the positions the 8-bit readers keep

    static SensorGeometry For(SensorLayout layout, int resolution);
    static bool ResolutionSupported(int dpi) { return dpi >= 100 && dpi <= 600; }

    static bool SlotIsFront(int slot) { return slot == 2 || slot == 4 || slot == 5; }
    // The chip (0..2 from the side's first position) that a slot carries.
    static int SlotChip(int slot);
    int Position(int slot, int readout) const { return SlotChip(slot) * chipLength + chipLength - 1 - readout; }
};

// How one scan's lines are laid out on the wire, and the packing of one line from its
// 12-bit levels. 8-bit lines carry slots (six per readout index in duplex, the three front
// slots in simplex), one plane-line per colour plane; 8-bit samples are the level >> 4.
// 12-bit lines carry the same slot order in duplex feeder scans (two samples in three
// bytes, the first in the low 12 bits of bytes 0-1, the second in the high 12 bits of
// bytes 1-2); otherwise a plane-line holds the positions in order, side after side. Every
// line is as long as the host computes it: channels x (sides x bits x width rounded up to
// 16 bits) / 8; bytes past the samples are 0.
class CRawLineFormat {
public:
    // widthPixels: the window's width at the scan resolution (at most the side's width).
    CRawLineFormat(const SensorGeometry& geometry, int widthPixels, bool duplex, int bitsPerSample, int channels,
                   bool feederSource = true);

    std::size_t BytesPerLine() const { return m_bytesPerLine; }
    int Sides() const { return m_sides; }
    int Channels() const { return m_channels; }
    int Bits() const { return m_bits; }
    int SideWidth() const { return m_sideWidth; }
    // Levels of one line: for every plane, Sides() x SideWidth() values (side 0 first).
    std::size_t LevelsPerLine() const { return static_cast<std::size_t>(m_channels) * PlaneLevels(); }
    std::size_t PlaneLevels() const { return static_cast<std::size_t>(m_sides) * static_cast<std::size_t>(m_sideWidth); }

    static std::size_t HostBytesPerLine(int widthPixels, bool duplex, int bitsPerSample, int channels);

    void Pack(const std::uint16_t* levels, std::uint8_t* out) const;

    // The line in wire order: each sample of a plane-line names the level it carries, as an
    // index into the plane's levels (side x SideWidth() + position), or -1 for a 0.
    const std::vector<std::int32_t>& Sources() const { return m_source; }
    std::size_t PlaneBytes() const { return m_planeBytes; }
    // One plane-line from its samples in wire order (Sources().size() values).
    void PackPlane(const std::uint16_t* wire, std::uint8_t* out) const;

private:
    int m_sides, m_channels, m_bits, m_sideWidth;
    std::size_t m_bytesPerLine, m_planeBytes;
    std::vector<std::int32_t> m_source;  // per sample of a plane-line: index into the plane's levels, -1 = 0
};

} // namespace vscanner
