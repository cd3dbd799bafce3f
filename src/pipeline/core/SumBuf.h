#pragma once

#include "pipeline/core/ValueArray.h"
#include "platform/ByteArray.h"
#include "platform/WriteFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

// One per-pixel profile of the sensor: the sum of a number of scan lines, or (line count 1)
// their average. The adjustments measure with it and do their arithmetic on it.
//
// Operations that take an input with its own length walk min(that length, GetSize())
// elements; the rest of the profile is left alone. Values are unsigned 32-bit and wrap like
// the sums they are; the text forms show them as signed numbers, so a difference below zero
// reads as one.
class CSumBuf : public CUIntArray {
public:
    // How Resize makes one target element from its group of source elements when reducing.
    enum class ResizeMode {
        First = 0,   // the group's first element
        Average = 1, // rounded average
        Max = 2,
        Min = 3,
        MaxMin = 4, // targets in pairs: the maximum, then the minimum of the two groups together
    };
    enum class SaveMode {
        Text,  // one decimal line per value
        Binary // the 32-bit values, little-endian
    };

    CSumBuf() = default;
    explicit CSumBuf(std::size_t n) : CUIntArray(n) {}
    CSumBuf(const CSumBuf&) = default;
    CSumBuf& operator=(const CSumBuf&) = default;
    CSumBuf(CSumBuf&&) noexcept = default;
    CSumBuf& operator=(CSumBuf&&) noexcept = default;
    ~CSumBuf() override = default;

    // Lines summed into the values; 1 means the values are averages.
    std::int32_t GetLineCount() const { return m_lineCount; }
    void SetLineCount(std::int32_t count) { m_lineCount = count; }

    void Reset();
    void ClearCount() { m_lineCount = 0; }
    void Copy(const CSumBuf& other) { *this = other; }

    // --- summing lines -----------------------------------------------------------------------
    // Adds one line; the line count grows by one.
    void AddBytes(const std::uint8_t* bytes, std::size_t len);
    void AddWords(const std::uint16_t* words, std::size_t len);
    // Adds `lines` lines that start `stride` elements (bytes or words) apart.
    void AddByteLines(const std::uint8_t* data, std::size_t len, std::size_t stride, std::size_t lines);
    void AddWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines);
    // AddWordLines, then each value becomes the rounded average of those lines. The line count
    // stays as summed. Without lines nothing is divided.
    void AverageWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines);
    // Adds other's values (an empty profile first takes other's size) and its line count.
    void Accumulate(const CSumBuf& other);
    // Each value less other's, 0 where other is not smaller; line count this - other's, at
    // least 1.
    void Difference(const CSumBuf& other);

    // --- per-pixel extremes ------------------------------------------------------------------
    void MaxWords(const std::uint16_t* words, std::size_t len);
    void MaxWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines);
    void MaxValues(const CSumBuf& other);
    void MinWords(const std::uint16_t* words, std::size_t len);
    void MinWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines);

    void Fill(std::uint32_t value);

    // --- statistics --------------------------------------------------------------------------
    // The largest / smallest value and the index of its first occurrence. An empty profile
    // gives 0 / 4294967295 and index 0.
    std::uint32_t GetMax(std::size_t* index = nullptr) const;
    std::uint32_t GetMin(std::size_t* index = nullptr) const;
    // Over the elements start .. start+length-1 (a negative length runs to the end); the part
    // past the end is left out. An empty range gives what an empty profile gives.
    std::uint32_t GetMaxInRange(std::size_t start, std::ptrdiff_t length) const;
    std::uint32_t GetMinInRange(std::size_t start, std::ptrdiff_t length) const;
    // Sum of all values, wrapping at 32 bits.
    std::uint32_t GetSum() const;
    // The rounded mean per line: (sum + n*count/2) / (n*count); 0 when n*count is 0.
    std::uint32_t GetMean() const;
    // The index of the value nearest to `value`, the lower index on a tie. An empty profile
    // has none: that throws a CCmdError ("Software error") naming the operation.
    std::size_t FindNearest(std::uint32_t value) const;

    // --- splitting and joining (the destinations may include this profile) --------------------
    // Even- and odd-indexed values, n/2 each.
    void SplitEvenOdd(CSumBuf& even, CSumBuf& odd) const;
    // Values 3i, 3i+1, 3i+2, n/3 each.
    void SplitInterleaved3(CSumBuf& a, CSumBuf& b, CSumBuf& c) const;
    // First, second and last third, n/3 each.
    void SplitThirds(CSumBuf& a, CSumBuf& b, CSumBuf& c) const;
    // First and second half, n/2 each.
    void SplitHalves(CSumBuf& a, CSumBuf& b) const;
    // This becomes a followed by b, with a's line count.
    void Join(const CSumBuf& a, const CSumBuf& b);
    // Values from .. to-1 (within the profile) into destination, with this line count.
    void Extract(CSumBuf& destination, std::size_t from, std::size_t to) const;

    // --- element arithmetic ------------------------------------------------------------------
    // Wrapping difference, no floor.
    void Subtract(const CSumBuf& other);
    // value - other where that difference (as unsigned) is greater than floor, else floor.
    void SubtractFloor(const CSumBuf& other, std::uint32_t floor);
    // Raises values below floor to floor, comparing as signed or unsigned numbers.
    void ClampMin(std::uint32_t floor, bool isSigned);
    // Sums to rounded averages (line count 1). A line count of 1 or 0 (nothing was summed)
    // leaves everything as it is.
    void Normalize();
    // Value i becomes value i - value i+1; the last element goes.
    void Differentiate();
    // The absolute value of each element taken as signed.
    void Abs();
    void Multiply(std::uint32_t k);
    // No change when k is 0.
    void Divide(std::uint32_t k);
    void MultiplyBy(const CSumBuf& other);
    // A zero divisor leaves its value unchanged.
    void DivideBy(const CSumBuf& other);

    // --- conversions -------------------------------------------------------------------------
    // The low 16 or 8 bits of each value.
    void ToWords(CWordArray& words) const;
    void ToBytes(CByteArray& bytes) const;
    // Size and values from the words; the line count is kept.
    void FromWords(const CWordArray& words);
    void Reverse();

    // Resamples to `size` elements, distributing the larger set over the smaller with a
    // Bresenham error term: enlarging repeats each source element over its group of places,
    // reducing makes each target from its group of sources by the mode.
    void Resize(std::size_t size, ResizeMode mode);

    // The values as text ("%d" lines) or as raw little-endian 32-bit numbers, in a file
    // created or truncated.
    [[nodiscard]] platform::WriteFileResult Save(const std::filesystem::path& path, SaveMode mode) const;
    [[nodiscard]] platform::WriteFileResult SaveText(const std::filesystem::path& path) const
    {
        return Save(path, SaveMode::Text);
    }

private:
    std::int32_t m_lineCount = 0;
};
