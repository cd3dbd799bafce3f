#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 12-bit samples as the scanner packs them: two samples in three bytes, the first in the low
// 12 bits of bytes 0-1 read little-endian, the second in the high 12 bits of bytes 1-2. An
// odd last sample takes the low 12 bits of two bytes.

// Bytes that hold `samples` packed samples.
constexpr std::size_t Packed12Bytes(std::size_t samples) { return samples / 2 * 3 + (samples % 2) * 2; }

// Unpacks `samples` samples into 16-bit words.
void Expand12To16Bit(const std::uint8_t* packed, std::size_t samples, std::uint16_t* out);

// Per-sample sums of packed 12-bit lines, without unpacking a line into memory first: the
// light adjustment sums whole pages of 600-dpi lines at once. The sums are kept in an order
// of its own that lets four lines of 32 samples be summed in vector registers; Sums gives
// them in sample order.
class CPacked12Sums {
public:
    explicit CPacked12Sums(std::size_t samples);

    std::size_t Samples() const { return m_samples; }
    std::uint64_t Lines() const { return m_lines; }
    // Adds `lines` lines of Samples() packed samples that start `stride` bytes apart; each
    // line's Packed12Bytes(Samples()) bytes must be readable.
    void AddLines(const std::uint8_t* data, std::size_t stride, std::size_t lines);
    // The sums in sample order into out[0 .. Samples()-1].
    void Sums(std::uint32_t* out) const;

private:
    void AddChunks(const std::uint8_t* data, std::size_t stride, std::size_t lines);
    void AddTail(const std::uint8_t* line);

    std::size_t m_samples;
    std::size_t m_chunks; // leading 32-sample chunks summed with vectors; the rest is the tail
    std::uint64_t m_lines = 0;
    // Chunk c holds sample 32c + 8k + m at 32c + 4m + k; the tail follows in sample order.
    std::vector<std::uint32_t> m_sums;
    std::vector<std::uint16_t> m_tail; // one line's tail samples, unpacked
};
