/*
 * Keeps one 32-bit value per pixel position, usually a sum over scan lines, beside a count of the
 * lines that went into it. Lines are added or compared position by position, and the mean and
 * normalisation later divide by that count, so the two must stay in step. Arithmetic is unsigned
 * and wraps; negative results are kept in two's complement for the operations that read values as
 * signed. Operations on two profiles work over the common length, while splitting, joining and
 * resizing build new values apart before replacing old ones.
 */
#include "pipeline/core/SumBuf.h"

#include "link/CmdError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bounds a walk over input and profile by the shorter one: extra input is ignored and positions
// without input keep their value.
std::size_t Walk(std::size_t inputLength, std::size_t size) { return std::min(inputLength, size); }

// Lines of a line-wise operation, `stride` elements apart.
template <class T, class PerLine>
void ForEachLine(const T* data, std::size_t stride, std::size_t lines, PerLine&& perLine)
{
    for (std::size_t l = 0; l < lines; ++l)
        perLine(data + l * stride);
}

// How many elements of the larger set fall on each place of the smaller one: a Bresenham
// error term decides after each element whether the next one stays on the place.
std::vector<std::size_t> Distribute(std::size_t larger, std::size_t smaller)
{
    // The counts add up to `larger`. For 5 elements on 3 places the steps are 4 and 2, and the
    // counts come out as 2, 2, 1; for 4 on 3 they are 1, 2, 1. The place moves by at most one per
    // element, so no place is skipped when `larger` is at least `smaller`.
    std::vector<std::size_t> counts(smaller, 0);
    if (smaller == 0)
        return counts;
    const auto l1 = static_cast<long long>(larger) - 1;
    const auto s1 = static_cast<long long>(smaller) - 1;
    long long error = 0;
    std::size_t place = 0;
    for (std::size_t e = 0; e < larger; ++e) {
        // The walk ends on the last place; the guard only keeps a move after the last
        // element from reaching past it.
        ++counts[std::min(place, smaller - 1)];
        if (error > 0) {
            // On an error of exactly 0 the next element stays if there are at least two steps per
            // place; otherwise the walk moves on.
            error -= s1;
        } else if (error == 0 && l1 >= 2 * s1) {
            error -= s1;
        } else {
            error += l1 - s1;
            ++place;
        }
    }
    return counts;
}

} // namespace

// Keeps the size, so the next lines can be added straight away.
void CSumBuf::Reset()
{
    std::fill(Values().begin(), Values().end(), 0u);
    m_lineCount = 0;
}

// ---------------------------------------------------------------------------------------
// Summing lines

void CSumBuf::AddBytes(const std::uint8_t* bytes, std::size_t len)
{
    // The sums have 32 bits, which hold 65537 lines of full-scale words (65535 * 65537 = 2^32 - 1)
    // and far more lines of bytes.
    std::uint32_t* v = GetData();
    const std::size_t n = Walk(len, GetSize());
    for (std::size_t i = 0; i < n; ++i)
        v[i] += bytes[i];
    // The line counts as one even if it was shorter than the profile, so later division treats the
    // positions it did not reach as having received 0.
    ++m_lineCount;
}

void CSumBuf::AddWords(const std::uint16_t* words, std::size_t len)
{
    std::uint32_t* v = GetData();
    const std::size_t n = Walk(len, GetSize());
    for (std::size_t i = 0; i < n; ++i)
        v[i] += words[i];
    ++m_lineCount;
}

void CSumBuf::AddByteLines(const std::uint8_t* data, std::size_t len, std::size_t stride, std::size_t lines)
{
    ForEachLine(data, stride, lines, [&](const std::uint8_t* line) { AddBytes(line, len); });
}

void CSumBuf::AddWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines)
{
    ForEachLine(data, stride, lines, [&](const std::uint16_t* line) { AddWords(line, len); });
}

void CSumBuf::AverageWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines)
{
    // Adds to what the profile already holds, and the division below covers that too, so a plain
    // average needs a Reset first.
    AddWordLines(data, len, stride, lines);
    if (lines == 0)
        return;
    // The 64-bit divisor keeps the rounding addition from wrapping. Words 10 and 11 sum to 21, and
    // (21 + 1) / 2 gives 11.
    const std::uint64_t d = lines;
    for (std::uint32_t& v : Values())
        v = static_cast<std::uint32_t>((v + d / 2) / d);
}

// An empty profile first takes the other's size, so a total can start from a default one. A
// profile that has a size keeps it.
void CSumBuf::Accumulate(const CSumBuf& other)
{
    if (IsEmpty())
        SetSize(other.GetSize());
    std::uint32_t* v = GetData();
    const std::uint32_t* o = other.GetData();
    const std::size_t n = Walk(other.GetSize(), GetSize());
    for (std::size_t i = 0; i < n; ++i)
        v[i] += o[i];
    m_lineCount += other.m_lineCount;
}

void CSumBuf::Difference(const CSumBuf& other)
{
    std::uint32_t* v = GetData();
    const std::uint32_t* o = other.GetData();
    const std::size_t n = Walk(other.GetSize(), GetSize());
    // Floors at 0 instead of wrapping: 7 minus 9 gives 0, where Subtract would leave the two's
    // complement of 2.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = o[i] >= v[i] ? 0u : v[i] - o[i];
    // Held at 1 or more so that a later mean or normalisation has a valid divisor.
    m_lineCount = std::max(m_lineCount - other.m_lineCount, 1);
}

// ---------------------------------------------------------------------------------------
// Per-pixel extremes

void CSumBuf::MaxWords(const std::uint16_t* words, std::size_t len)
{
    // Extremes are not sums, so the line count stays as it is. Starting from zeros, as after
    // Reset, gives the plain maximum of the lines.
    std::uint32_t* v = GetData();
    const std::size_t n = Walk(len, GetSize());
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::max<std::uint32_t>(v[i], words[i]);
}

void CSumBuf::MaxWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines)
{
    ForEachLine(data, stride, lines, [&](const std::uint16_t* line) { MaxWords(line, len); });
}

void CSumBuf::MaxValues(const CSumBuf& other)
{
    std::uint32_t* v = GetData();
    const std::uint32_t* o = other.GetData();
    const std::size_t n = Walk(other.GetSize(), GetSize());
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::max(v[i], o[i]);
}

// Needs a high starting value, such as Fill with 0xFFFFFFFF: from zeros every minimum would stay
// 0.
void CSumBuf::MinWords(const std::uint16_t* words, std::size_t len)
{
    std::uint32_t* v = GetData();
    const std::size_t n = Walk(len, GetSize());
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::min<std::uint32_t>(v[i], words[i]);
}

void CSumBuf::MinWordLines(const std::uint16_t* data, std::size_t len, std::size_t stride, std::size_t lines)
{
    ForEachLine(data, stride, lines, [&](const std::uint16_t* line) { MinWords(line, len); });
}

// Sets the values alone; the line count is kept, unlike in Reset.
void CSumBuf::Fill(std::uint32_t value)
{
    std::fill(Values().begin(), Values().end(), value);
}

// ---------------------------------------------------------------------------------------
// Statistics

namespace {

// The first extreme of [first, last) by `better`, with its index from `base`; `none` for an
// empty range.
template <class Better>
std::uint32_t Extreme(const std::uint32_t* first, const std::uint32_t* last, std::uint32_t none, Better better,
                      std::size_t* index)
{
    // min_element returns the first element that no other one precedes, so passing "greater" as
    // the order finds the maximum. Of equal extremes the first one counts.
    const std::uint32_t* best = first == last ? last : std::min_element(first, last, better);
    // The index is 0 for an empty range too, so a caller must check the size to tell that from a
    // hit at position 0.
    if (index)
        *index = best == last ? 0 : static_cast<std::size_t>(best - first);
    return best == last ? none : *best;
}

// Results for an empty range, chosen so that they do not affect a further maximum or minimum taken
// with them.
constexpr std::uint32_t kNoMax = 0;
constexpr std::uint32_t kNoMin = 0xFFFFFFFFu;
const auto kGreater = [](std::uint32_t a, std::uint32_t b) { return a > b; };
const auto kLess = [](std::uint32_t a, std::uint32_t b) { return a < b; };

} // namespace

std::uint32_t CSumBuf::GetMax(std::size_t* index) const
{
    return Extreme(GetData(), GetData() + GetSize(), kNoMax, kGreater, index);
}

std::uint32_t CSumBuf::GetMin(std::size_t* index) const
{
    return Extreme(GetData(), GetData() + GetSize(), kNoMin, kLess, index);
}

namespace {

std::pair<std::size_t, std::size_t> Range(std::size_t size, std::size_t start, std::ptrdiff_t length)
{
    // Clamps to the profile: size 10, start 8 and length 5 give [8, 10). A start past the end
    // gives an empty range, and a negative length means up to the end.
    const std::size_t from = std::min(start, size);
    const std::size_t to =
        length < 0 ? size : std::min(size, from + std::min(static_cast<std::size_t>(length), size - from));
    return {from, to};
}

} // namespace

std::uint32_t CSumBuf::GetMaxInRange(std::size_t start, std::ptrdiff_t length) const
{
    const auto [from, to] = Range(GetSize(), start, length);
    return Extreme(GetData() + from, GetData() + to, kNoMax, kGreater, nullptr);
}

std::uint32_t CSumBuf::GetMinInRange(std::size_t start, std::ptrdiff_t length) const
{
    const auto [from, to] = Range(GetSize(), start, length);
    return Extreme(GetData() + from, GetData() + to, kNoMin, kLess, nullptr);
}

// The total wraps modulo 2^32, so it is exact while the true sum stays below that.
std::uint32_t CSumBuf::GetSum() const
{
    std::uint32_t sum = 0;
    for (std::uint32_t v : Values())
        sum += v;
    return sum;
}

std::uint32_t CSumBuf::GetMean() const
{
    // 32-bit arithmetic throughout, as the sum itself.
    const std::uint32_t d = static_cast<std::uint32_t>(GetSize()) * static_cast<std::uint32_t>(m_lineCount);
    // Covers both an empty profile and one with no lines counted.
    if (d == 0)
        return 0;
    // Mean per pixel and line, rounded to nearest: values 10 and 21 over 2 lines give d = 4 and
    // (31 + 2) / 4 = 8.
    return (GetSum() + d / 2) / d;
}

std::size_t CSumBuf::FindNearest(std::uint32_t value) const
{
    if (IsEmpty()) {
        CCmdError error("Software error");
        error.SetCommand("FindNearest(" + std::to_string(value) + ") on an empty profile");
        throw error;
    }
    // Subtracts the smaller from the larger, as an unsigned difference taken the other way would
    // wrap to a huge distance.
    const auto distance = [value](std::uint32_t v) { return v > value ? v - value : value - v; };
    std::size_t best = 0;
    std::uint32_t bestDistance = distance((*this)[0]);
    for (std::size_t i = 1; i < GetSize(); ++i) {
        const std::uint32_t d = distance((*this)[i]);
        // The strict comparison keeps the earliest of equally near values: for 15 among 10 and 20
        // the result is index 0.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------
// Splitting and joining. Each result is built apart first, so a destination may be this
// profile or another destination's source.

namespace {

// Destination k of `parts` takes the elements part(k, i) for i < count; all get `lineCount`.
template <class Index>
void SplitInto(const std::vector<std::uint32_t>& source, std::int32_t lineCount, std::size_t count,
               std::initializer_list<CSumBuf*> parts, Index index)
{
    // All parts are read out of the source before the first destination is assigned. The line
    // count comes by value for the same reason, since setting a destination's count may change the
    // source's.
    std::vector<std::vector<std::uint32_t>> out(parts.size(), std::vector<std::uint32_t>(count));
    for (std::size_t k = 0; k < parts.size(); ++k)
        for (std::size_t i = 0; i < count; ++i)
            out[k][i] = source[index(k, i)];
    std::size_t k = 0;
    for (CSumBuf* part : parts) {
        part->Values() = std::move(out[k++]);
        part->SetLineCount(lineCount);
    }
}

} // namespace

// Element i of part k is source element 2 * i + k. With an odd size the last element goes to
// neither part: of 7, even gets 0, 2, 4 and odd gets 1, 3, 5.
void CSumBuf::SplitEvenOdd(CSumBuf& even, CSumBuf& odd) const
{
    SplitInto(Values(), m_lineCount, GetSize() / 2, {&even, &odd}, [](std::size_t k, std::size_t i) { return 2 * i + k; });
}

// For values stored in turn, a b c a b c: the second part takes elements 1, 4, 7 and so on. One or
// two elements left over at the end are dropped.
void CSumBuf::SplitInterleaved3(CSumBuf& a, CSumBuf& b, CSumBuf& c) const
{
    SplitInto(Values(), m_lineCount, GetSize() / 3, {&a, &b, &c}, [](std::size_t k, std::size_t i) { return 3 * i + k; });
}

// For three blocks stored one after the other: of 9 elements the second part takes 3 to 5. A
// remainder at the end is dropped, as in SplitInterleaved3.
void CSumBuf::SplitThirds(CSumBuf& a, CSumBuf& b, CSumBuf& c) const
{
    const std::size_t third = GetSize() / 3;
    SplitInto(Values(), m_lineCount, third, {&a, &b, &c}, [third](std::size_t k, std::size_t i) { return k * third + i; });
}

// With an odd size the last element is left out, so both halves are equally long.
void CSumBuf::SplitHalves(CSumBuf& a, CSumBuf& b) const
{
    const std::size_t half = GetSize() / 2;
    SplitInto(Values(), m_lineCount, half, {&a, &b}, [half](std::size_t k, std::size_t i) { return k * half + i; });
}

void CSumBuf::Join(const CSumBuf& a, const CSumBuf& b)
{
    std::vector<std::uint32_t> joined;
    joined.reserve(a.GetSize() + b.GetSize());
    joined.insert(joined.end(), a.Values().begin(), a.Values().end());
    joined.insert(joined.end(), b.Values().begin(), b.Values().end());
    // The joined profile takes the count of `a`, and that of `b` is ignored, so both should stem
    // from the same number of lines. It is read before this profile changes.
    const std::int32_t count = a.m_lineCount;
    Values() = std::move(joined);
    m_lineCount = count;
}

void CSumBuf::Extract(CSumBuf& destination, std::size_t from, std::size_t to) const
{
    // Takes [from, to) cut to the profile's size. Clamping `from` to the end makes a reversed or
    // outlying range give an empty part instead of an invalid one.
    const std::size_t end = std::min(to, GetSize());
    const std::size_t begin = std::min(from, end);
    std::vector<std::uint32_t> part(Values().begin() + static_cast<std::ptrdiff_t>(begin),
                                    Values().begin() + static_cast<std::ptrdiff_t>(end));
    const std::int32_t count = m_lineCount;
    destination.Values() = std::move(part);
    destination.m_lineCount = count;
}

// ---------------------------------------------------------------------------------------
// Element arithmetic

namespace {

// v[i] = op(v[i], o[i]) over the common length.
template <class Op>
void Elementwise(std::vector<std::uint32_t>& v, const std::vector<std::uint32_t>& o, Op op)
{
    // Elements past the shorter profile keep their value, and the line count is left alone.
    const std::size_t n = std::min(v.size(), o.size());
    for (std::size_t i = 0; i < n; ++i)
        v[i] = op(v[i], o[i]);
}

} // namespace

// Wraps below zero: 3 minus 5 gives 0xFFFFFFFE, which Abs, signed ClampMin and the text form of
// Save read as -2.
void CSumBuf::Subtract(const CSumBuf& other)
{
    Elementwise(Values(), other.Values(), [](std::uint32_t a, std::uint32_t b) { return a - b; });
}

void CSumBuf::SubtractFloor(const CSumBuf& other, std::uint32_t floor)
{
    Elementwise(Values(), other.Values(), [floor](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t d = a - b;
        return d > floor ? d : floor;
    });
}

void CSumBuf::ClampMin(std::uint32_t floor, bool isSigned)
{
    for (std::uint32_t& v : Values()) {
        // The reading decides what counts as low: 0xFFFFFFFE with a floor of 0 is -2 when signed
        // and becomes 0, but is a large number when unsigned and stays.
        const bool below = isSigned ? static_cast<std::int32_t>(v) < static_cast<std::int32_t>(floor) : v < floor;
        if (below)
            v = floor;
    }
}

void CSumBuf::Normalize()
{
    // A count of 0 means no line was summed: there is nothing to divide by.
    if (m_lineCount == 1 || m_lineCount == 0)
        return;
    const auto d = static_cast<std::uint32_t>(m_lineCount);
    // Rounds to nearest, in 64 bits so that adding half the divisor cannot wrap: a sum of 1000
    // over 3 lines gives 1001 / 3 = 333.
    for (std::uint32_t& v : Values())
        v = static_cast<std::uint32_t>((std::uint64_t{v} + d / 2) / d);
    // The values now stand for a single line, which makes a second call do nothing.
    m_lineCount = 1;
}

void CSumBuf::Differentiate()
{
    auto& v = Values();
    if (v.empty())
        return;
    // Works in place from the front, since v[i + 1] is still the original value when v[i] needs
    // it. Values 10, 7, 9 become 3 and -2 in two's complement.
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        v[i] -= v[i + 1];
    // The last element has no right neighbour, so the profile ends one shorter.
    v.pop_back();
}

void CSumBuf::Abs()
{
    for (std::uint32_t& v : Values())
        if (static_cast<std::int32_t>(v) < 0)
            v = 0u - v;
}

// Products keep their low 32 bits, which is also correct for negative values in two's complement.
void CSumBuf::Multiply(std::uint32_t k)
{
    for (std::uint32_t& v : Values())
        v *= k;
}

void CSumBuf::Divide(std::uint32_t k)
{
    // A divisor of 0 leaves the profile unchanged. Other divisions are unsigned and round down, so
    // negative values should be dealt with beforehand.
    if (k == 0)
        return;
    for (std::uint32_t& v : Values())
        v /= k;
}

void CSumBuf::MultiplyBy(const CSumBuf& other)
{
    Elementwise(Values(), other.Values(), [](std::uint32_t a, std::uint32_t b) { return a * b; });
}

// Positions with a divisor of 0 keep their value, so gaps in the other profile do no harm.
void CSumBuf::DivideBy(const CSumBuf& other)
{
    Elementwise(Values(), other.Values(), [](std::uint32_t a, std::uint32_t b) { return b == 0 ? a : a / b; });
}

// ---------------------------------------------------------------------------------------
// Conversions

void CSumBuf::ToWords(CWordArray& words) const
{
    // Keeps the low 16 bits without clamping: 70000 becomes 4464. Sums therefore need Normalize or
    // another reduction first.
    words.SetSize(GetSize());
    std::transform(Values().begin(), Values().end(), words.Values().begin(),
                   [](std::uint32_t v) { return static_cast<std::uint16_t>(v); });
}

void CSumBuf::ToBytes(CByteArray& bytes) const
{
    // Keeps the low 8 bits in the same way, so 300 becomes 44.
    bytes.SetSize(GetSize());
    std::transform(Values().begin(), Values().end(), bytes.Bytes().begin(),
                   [](std::uint32_t v) { return static_cast<std::uint8_t>(v); });
}

// Takes over the size of the words as well; the line count is not changed.
void CSumBuf::FromWords(const CWordArray& words)
{
    Values().assign(words.Values().begin(), words.Values().end());
}

void CSumBuf::Reverse()
{
    std::reverse(Values().begin(), Values().end());
}

void CSumBuf::Resize(std::size_t size, ResizeMode mode)
{
    const std::size_t n = GetSize();
    if (size == n)
        return;
    const std::vector<std::uint32_t>& src = Values();
    std::vector<std::uint32_t> out;
    out.reserve(size);
    // With no values to spread, the new profile is all zeros.
    if (n == 0) {
        out.assign(size, 0u);
    } else if (size > n) {
        // Growing repeats values and ignores the mode: a, b, c stretched to 5 becomes a, a, b, b,
        // c.
        const std::vector<std::size_t> counts = Distribute(size, n);
        for (std::size_t i = 0; i < n; ++i)
            out.insert(out.end(), counts[i], src[i]);
    } else {
        const std::vector<std::size_t> counts = Distribute(n, size);
        // Running totals turn the counts into group borders: 5 values onto 3 have counts 2, 2, 1
        // and borders 0, 2, 4, 5, so target j covers start[j] up to but not including start[j +
        // 1].
        std::vector<std::size_t> start(size + 1, 0);
        for (std::size_t j = 0; j < size; ++j)
            start[j + 1] = start[j] + counts[j];
        const auto group = [&](std::size_t j) {
            return std::pair{src.begin() + static_cast<std::ptrdiff_t>(start[j]),
                             src.begin() + static_cast<std::ptrdiff_t>(start[j + 1])};
        };
        for (std::size_t j = 0; j < size; ++j) {
            const auto [first, last] = group(j);
            switch (mode) {
            case ResizeMode::First: out.push_back(*first); break;
            case ResizeMode::Average: {
                std::uint64_t sum = 0;
                for (auto it = first; it != last; ++it)
                    sum += *it;
                const std::uint64_t count = counts[j];
                // Shrinking leaves at least one value in each group, so the count is not 0. The
                // 64-bit sum cannot overflow where a 32-bit one might.
                out.push_back(static_cast<std::uint32_t>((sum + count / 2) / count));
                break;
            }
            case ResizeMode::Max: out.push_back(*std::max_element(first, last)); break;
            case ResizeMode::Min: out.push_back(*std::min_element(first, last)); break;
            // Two neighbouring targets share their groups, the first taking the maximum and the
            // second the minimum, so narrow peaks and dips both survive. Values 4, 9, 1, 6, 5 onto
            // 3 targets give 9 and 1 from the first four, then 5 for the last target, which has no
            // partner.
            case ResizeMode::MaxMin:
                if (j % 2 == 1)
                    break; // made with its pair's first target
                if (j + 1 < size) {
                    const auto pairEnd = group(j + 1).second;
                    out.push_back(*std::max_element(first, pairEnd));
                    out.push_back(*std::min_element(first, pairEnd));
                } else {
                    out.push_back(*std::max_element(first, last));
                }
                break;
            }
        }
    }
    // `src` refers to these values, so they are replaced once everything has been read.
    Values() = std::move(out);
}

platform::WriteFileResult CSumBuf::Save(const std::filesystem::path& path, SaveMode mode) const
{
    if (mode == SaveMode::Text) {
        std::string text;
        text.reserve(GetSize() * 8);
        // The longest cell is "-2147483648" with its newline and terminator, 13 characters, so
        // nothing is cut.
        char cell[16];
        for (std::uint32_t v : Values()) {
            const int len = std::snprintf(cell, sizeof cell, "%d\n", static_cast<std::int32_t>(v));
            text.append(cell, static_cast<std::size_t>(len));
        }
        return platform::WriteWholeFile(path, text);
    }
    // The binary form is 4 bytes per value, low byte first on any host: 258 is stored as 02 01 00
    // 00. The line count is not saved in either form.
    std::vector<std::uint8_t> bytes(GetSize() * 4);
    for (std::size_t i = 0; i < GetSize(); ++i) {
        const std::uint32_t v = (*this)[i];
        for (std::size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    return platform::WriteWholeFile(path, bytes.data(), bytes.size());
}
