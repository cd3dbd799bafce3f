// Per-pixel profiles: the arithmetic edge cases the adjustments rely on, resampling against a
// plain transcription of the distribution rule, and the table and value files.
#include "link/CmdError.h"
#include "pipeline/core/SumBuf.h"
#include "pipeline/core/SumBufList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Values = std::vector<std::uint32_t>;
using Outputs = std::vector<std::uint64_t>;

// The count is set apart from the values, so a case can pair the two freely, such as count 5 with
// no values or count 0 with two values. The edge cases below need such pairs.
CSumBuf Make(const Values& v, std::int32_t count)
{
    CSumBuf b;
    b.Values() = v;
    b.SetLineCount(count);
    return b;
}

// A destination's values followed by its line count, as outputs of an operation.
void Append(Outputs& out, const CSumBuf& b)
{
    out.insert(out.end(), b.Values().begin(), b.Values().end());
    // Going through uint32 first keeps a negative count in 32 bits: -1 would come out as
    // 4294967295 instead of being sign-extended to 64 bits.
    out.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(b.GetLineCount())));
}

// The values and line counts of several destinations, in order.
Outputs All(std::initializer_list<const CSumBuf*> parts)
{
    // The result is flat, with no separators: two destinations {1, 3} and {2, 4} that both have
    // count 6 give {1, 3, 6, 2, 4, 6}. Expected outputs must follow the order of the pointers
    // passed in.
    Outputs out;
    for (const CSumBuf* b : parts)
        Append(out, *b);
    return out;
}

// The 32-bit two's complement pattern of -5, that is 4294967296 - 5. The buffer stores unsigned
// words, and some operations and the text output read them as signed.
constexpr std::uint32_t kMinus5 = 0xFFFFFFFBu;

// Each case builds a buffer, runs one operation on it and then compares three things: the values
// left in the buffer, its line count, and whatever the operation returned or wrote elsewhere. A
// query must therefore also leave its buffer as it was, which is why the query cases repeat their
// input as the wanted values.
TEST(SumBuf, OperationsOnTheirEdges)
{
    struct Case {
        const char* name;
        Values values;
        std::int32_t count;
        // Changes the buffer in place or queries it, and returns only what cannot be read from
        // that buffer afterwards: query results, found indices and the contents of other
        // destinations. Operations that only change the buffer return an empty list.
        std::function<Outputs(CSumBuf&)> op;
        // Values are 32-bit words that wrap. Subtract turns 5 - 6 into 0xFFFFFFFF, and
        // Differentiate takes each element minus the next, so {10, 4, 7} gives 6 and -3.
        // SubtractFloor compares unsigned: with floor 2, 5 - 5 = 0 is raised to 2, but 3 - 7 wraps
        // to 0xFFFFFFFC, counts as large and stays. Difference instead stops at 0, so 5 - 6 gives
        // 0. ClampMin lets the caller choose: 0xFFFFFFFF is -1 when signed and is raised to 5, but
        // is left alone when unsigned.
        Values wantValues;
        // The count tells how many lines the values sum up. Accumulate adds the counts, 2 + 1 = 3.
        // Difference subtracts them but never goes below 1, so 3 - 3 and 2 - 5 both end at 1,
        // while 4 - 1 gives 3. Normalize divides by the count and then sets it to 1, because the
        // values are averages from there on; with count 0 it touches nothing, which also avoids a
        // division by zero.
        std::int32_t wantCount;
        // In the range queries the second argument is a number of elements, not an end index: on
        // {9, 1, 5, 8}, start 1 with 2 elements looks at 1 and 5. A value of -1 means up to the
        // end, and a range that is too long is cut there. An empty range gives 0 for the maximum
        // and 4294967295 for the minimum, as an empty buffer does.
        Outputs wantOutputs;
    };
    // Read by column, the pixels are {1, 2, 2} and {2, 2, 3}. Their averages 5/3 and 7/3 both
    // round to 2, their maxima are 2 and 3, and their minima 1 and 2. The lambdas that use this
    // array capture it by reference, so it has to be declared before the table and outlive it.
    const std::uint16_t w3[] = {1, 2, 2, 2, 2, 3}; // three lines of two words
    // Averages round half up: Normalize with count 4 turns 10 into 3 (2.5) and 2 into 1 (0.5). For
    // 4294967295 the added half would overflow 32 bits and give 0, so the wanted 1073741824 needs
    // wider arithmetic. GetMean divides by values times lines, 21 / (2 * 2) = 5.25, hence 5.
    // FindNearest needs true distances too: from 4294967295 to 4000000000 it is 294967295, whereas
    // the distance to 8, read as a signed 32-bit number, would look like 9 and win.
    const Case cases[] = {
        {"Difference of equal buffers", {5, 7, 9}, 3, [](CSumBuf& b) { b.Difference(Make({5, 7, 9}, 3)); return Outputs{}; },
         {0, 0, 0}, 1, {}},
        {"Difference floors each value at 0", {5, 7, 9}, 4,
         [](CSumBuf& b) { b.Difference(Make({6, 7, 2}, 1)); return Outputs{}; }, {0, 0, 7}, 3, {}},
        {"Difference with a longer other", {5, 7}, 2,
         [](CSumBuf& b) { b.Difference(Make({1, 1, 1}, 5)); return Outputs{}; }, {4, 6}, 1, {}},
        {"GetMax: first index of the largest", {5, 9, 9}, 1,
         [](CSumBuf& b) { std::size_t i = 7; const auto v = b.GetMax(&i); return Outputs{v, i}; }, {5, 9, 9}, 1, {9, 1}},
        {"GetMin: first index of the smallest", {7, 3, 3}, 1,
         [](CSumBuf& b) { std::size_t i = 7; const auto v = b.GetMin(&i); return Outputs{v, i}; }, {7, 3, 3}, 1, {3, 1}},
        {"GetMax and GetMin of an empty buffer", {}, 0,
         [](CSumBuf& b) {
             // Both indices start at 7, a value the calls cannot yield here, so the wanted 0
             // proves that the index is written even when there is no element to point at. A
             // caller must check for emptiness before using it.
             std::size_t i = 7, j = 7;
             const auto mx = b.GetMax(&i);
             const auto mn = b.GetMin(&j);
             return Outputs{mx, i, mn, j};
         },
         {}, 0, {0, 0, 4294967295u, 0}},
        {"GetMaxInRange: a range, to the end, past the end", {9, 1, 5, 8}, 1,
         [](CSumBuf& b) { return Outputs{b.GetMaxInRange(1, 2), b.GetMaxInRange(1, -1), b.GetMaxInRange(2, 10), b.GetMaxInRange(4, 1)}; },
         {9, 1, 5, 8}, 1, {5, 8, 8, 0}},
        {"GetMinInRange: a range, to the end, empty", {9, 1, 5, 8}, 1,
         [](CSumBuf& b) { return Outputs{b.GetMinInRange(2, 2), b.GetMinInRange(0, -1), b.GetMinInRange(0, 0)}; },
         {9, 1, 5, 8}, 1, {5, 1, 4294967295u}},
        {"FindNearest: a tie goes to the lower index", {8, 12}, 1, [](CSumBuf& b) { return Outputs{b.FindNearest(10)}; },
         {8, 12}, 1, {0}},
        {"FindNearest: the nearer value above", {8, 12, 3}, 1, [](CSumBuf& b) { return Outputs{b.FindNearest(11)}; },
         {8, 12, 3}, 1, {1}},
        {"FindNearest: far beyond every value", {8, 4000000000u, 3}, 1,
         [](CSumBuf& b) { return Outputs{b.FindNearest(4294967295u), b.FindNearest(0)}; }, {8, 4000000000u, 3}, 1, {1, 2}},
        {"GetMean of an empty buffer", {}, 5, [](CSumBuf& b) { return Outputs{b.GetMean()}; }, {}, 5, {0}},
        {"GetMean without lines", {4, 4}, 0, [](CSumBuf& b) { return Outputs{b.GetMean()}; }, {4, 4}, 0, {0}},
        {"GetMean rounds per line", {10, 11}, 2, [](CSumBuf& b) { return Outputs{b.GetMean()}; }, {10, 11}, 2, {5}},
        {"GetMean rounds half up", {3, 4}, 1, [](CSumBuf& b) { return Outputs{b.GetMean()}; }, {3, 4}, 1, {4}},
        {"GetSum wraps at 32 bits", {0xFFFFFFFFu, 2}, 1, [](CSumBuf& b) { return Outputs{b.GetSum()}; },
         {0xFFFFFFFFu, 2}, 1, {1}},
        {"Normalize with line count 1 changes nothing", {10, 11}, 1, [](CSumBuf& b) { b.Normalize(); return Outputs{}; },
         {10, 11}, 1, {}},
        {"Normalize without lines changes nothing", {10, 11}, 0, [](CSumBuf& b) { b.Normalize(); return Outputs{}; },
         {10, 11}, 0, {}},
        {"Normalize rounds to averages", {10, 11, 2, 4294967295u}, 4,
         [](CSumBuf& b) { b.Normalize(); return Outputs{}; }, {3, 3, 1, 1073741824u}, 1, {}},
        {"Accumulate into an empty buffer takes the size", {}, 0,
         [](CSumBuf& b) { b.Accumulate(Make({1, 2}, 3)); return Outputs{}; }, {1, 2}, 3, {}},
        {"Accumulate a shorter buffer", {1, 1, 1}, 2, [](CSumBuf& b) { b.Accumulate(Make({5}, 1)); return Outputs{}; },
         {6, 1, 1}, 3, {}},
        {"AddWords walks the shorter length", {1, 1, 1}, 0,
         [](CSumBuf& b) {
             // One source is shorter than the buffer and one is longer. The first call gives {11,
             // 21, 1} and the second {12, 22, 2}; the fourth word is ignored and the buffer does
             // not grow. Each call counts as one line, hence count 2.
             const std::uint16_t two[] = {10, 20};
             const std::uint16_t four[] = {1, 1, 1, 1};
             b.AddWords(two, 2);
             b.AddWords(four, 4);
             return Outputs{};
         },
         {12, 22, 2}, 2, {}},
        {"AddByteLines with a stride", {0, 0}, 0,
         [](CSumBuf& b) {
             // Two pixels per line with a stride of 3 bytes. The 99s lie between the pixels and
             // the next line, so a walk that ignored the stride would add one in; the right sums
             // are 1 + 3 and 2 + 4.
             const std::uint8_t lines[] = {1, 2, 99, 3, 4, 99};
             b.AddByteLines(lines, 2, 3, 2);
             return Outputs{};
         },
         {4, 6}, 2, {}},
        {"AverageWordLines rounds and keeps the summed count", {0, 0}, 0,
         [&w3](CSumBuf& b) { b.AverageWordLines(w3, 2, 2, 3); return Outputs{}; }, {2, 2}, 3, {}},
        {"AverageWordLines without lines", {7, 8}, 1,
         [&w3](CSumBuf& b) { b.AverageWordLines(w3, 2, 2, 0); return Outputs{}; }, {7, 8}, 1, {}},
        {"MaxWordLines and MinWordLines per pixel", {2, 2}, 1,
         [&w3](CSumBuf& b) {
             // The minimum needs its own buffer because the case's buffer takes the maximum. Both
             // keep count 1 although three lines went in: a maximum or minimum is not a sum, so
             // there is nothing to divide by later.
             CSumBuf mn = Make({2, 2}, 1);
             b.MaxWordLines(w3, 2, 2, 3);
             mn.MinWordLines(w3, 2, 2, 3);
             Outputs out;
             Append(out, mn);
             return out;
         },
         {2, 3}, 1, {1, 2, 1}},
        {"SubtractFloor keeps a wrapped difference", {10, 5, 3}, 1,
         [](CSumBuf& b) { b.SubtractFloor(Make({4, 5, 7}, 1), 2); return Outputs{}; }, {6, 2, 0xFFFFFFFCu}, 1, {}},
        {"Subtract wraps", {10, 5}, 1, [](CSumBuf& b) { b.Subtract(Make({4, 6}, 1)); return Outputs{}; },
         {6, 0xFFFFFFFFu}, 1, {}},
        {"ClampMin signed raises a negative value", {0xFFFFFFFFu, 3, 10}, 1,
         [](CSumBuf& b) { b.ClampMin(5, true); return Outputs{}; }, {5, 5, 10}, 1, {}},
        {"ClampMin unsigned leaves a large value", {0xFFFFFFFFu, 3, 10}, 1,
         [](CSumBuf& b) { b.ClampMin(5, false); return Outputs{}; }, {0xFFFFFFFFu, 5, 10}, 1, {}},
        {"Differentiate drops the last element", {10, 4, 7}, 1, [](CSumBuf& b) { b.Differentiate(); return Outputs{}; },
         {6, 0xFFFFFFFDu}, 1, {}},
        {"Differentiate of an empty buffer", {}, 1, [](CSumBuf& b) { b.Differentiate(); return Outputs{}; }, {}, 1, {}},
        {"Abs of signed values", {kMinus5, 5, 0}, 1, [](CSumBuf& b) { b.Abs(); return Outputs{}; }, {5, 5, 0}, 1, {}},
        {"Divide by 0 changes nothing", {9, 8}, 1, [](CSumBuf& b) { b.Divide(0); return Outputs{}; }, {9, 8}, 1, {}},
        {"Divide truncates", {9, 8}, 1, [](CSumBuf& b) { b.Divide(3); return Outputs{}; }, {3, 2}, 1, {}},
        {"DivideBy a zero divisor leaves the value", {9, 8, 7}, 1,
         [](CSumBuf& b) { b.DivideBy(Make({3, 0}, 1)); return Outputs{}; }, {3, 8, 7}, 1, {}},
        {"MultiplyBy the common length", {9, 8, 7}, 1,
         [](CSumBuf& b) { b.MultiplyBy(Make({3, 0}, 1)); return Outputs{}; }, {27, 0, 7}, 1, {}},
        {"SplitEvenOdd of an odd length", {1, 2, 3, 4, 5}, 6,
         [](CSumBuf& b) {
             // Both parts get two elements. The fifth value has no partner and is dropped, so the
             // parts are equally long. Each part inherits the full count 6, since splitting pixels
             // does not change how many lines were summed.
             CSumBuf e, o;
             b.SplitEvenOdd(e, o);
             return All({&e, &o});
         },
         {1, 2, 3, 4, 5}, 6, {1, 3, 6, 2, 4, 6}},
        {"SplitThirds leaves the remainder out", {1, 2, 3, 4, 5, 6, 7}, 2,
         [](CSumBuf& b) {
             // Consecutive runs of 7 / 3 = 2 elements, unlike SplitInterleaved3, which deals the
             // elements out in turn. The value 7 belongs to no part.
             CSumBuf x, y, z;
             b.SplitThirds(x, y, z);
             return All({&x, &y, &z});
         },
         {1, 2, 3, 4, 5, 6, 7}, 2, {1, 2, 2, 3, 4, 2, 5, 6, 2}},
        {"SplitInterleaved3", {1, 2, 3, 4, 5, 6}, 1,
         [](CSumBuf& b) {
             // Element i goes to part i % 3, so 1 and 4 land in the first, 2 and 5 in the second,
             // 3 and 6 in the third.
             CSumBuf x, y, z;
             b.SplitInterleaved3(x, y, z);
             return All({&x, &y, &z});
         },
         {1, 2, 3, 4, 5, 6}, 1, {1, 4, 1, 2, 5, 1, 3, 6, 1}},
        {"SplitHalves into itself", {1, 2, 3, 4}, 3,
         [](CSumBuf& b) {
             // The source is also the first destination. The second half has to be taken before
             // the source is cut to {1, 2}, or 3 and 4 would be lost. Join with itself has the
             // same kind of overlap.
             CSumBuf second;
             b.SplitHalves(b, second);
             Outputs out;
             Append(out, second);
             return out;
         },
         {1, 2}, 3, {3, 4, 3}},
        {"Join keeps the first part's count", {9}, 1,
         [](CSumBuf& b) { b.Join(Make({1, 2}, 4), Make({3}, 7)); return Outputs{}; }, {1, 2, 3}, 4, {}},
        {"Join with itself", {1, 2}, 2, [](CSumBuf& b) { b.Join(b, b); return Outputs{}; }, {1, 2, 1, 2}, 2, {}},
        {"Extract a range and past the end", {1, 2, 3, 4}, 5,
         [](CSumBuf& b) {
             // Here the last argument is an end index that is not included, unlike the element
             // count of GetMaxInRange: 1 to 3 gives elements 1 and 2. An end past the buffer is
             // cut, so 3 to 9 gives just the last element. Both extracts keep count 5.
             CSumBuf d, e;
             b.Extract(d, 1, 3);
             b.Extract(e, 3, 9);
             return All({&d, &e});
         },
         {1, 2, 3, 4}, 5, {2, 3, 5, 4, 5}},
        {"ToWords and ToBytes keep the low bits", {0x12345, 0xFF01}, 1,
         [](CSumBuf& b) {
             // Narrowing cuts off the high bits and does not saturate: 0x12345 becomes 0x2345 as a
             // word and 0x45 as a byte.
             CWordArray w;
             CByteArray y;
             b.ToWords(w);
             b.ToBytes(y);
             return Outputs{w[0], w[1], y[0], y[1], w.GetSize(), y.GetSize()};
         },
         {0x12345, 0xFF01}, 1, {0x2345, 0xFF01, 0x45, 0x01, 2, 2}},
        {"FromWords takes size and values", {1, 2, 3}, 4,
         [](CSumBuf& b) {
             // Shorter than the buffer, so the old third value must disappear. The line count
             // stays at 4; FromWords leaves it to the caller.
             CWordArray w(2);
             w[0] = 65535;
             w[1] = 7;
             b.FromWords(w);
             return Outputs{};
         },
         {65535, 7}, 4, {}},
        {"Reset and Fill", {1, 2}, 3,
         [](CSumBuf& b) {
             // The copy is taken before Reset, so Fill is tested on a buffer that still has count
             // 3. Reset clears the values and the count but keeps the length, while Fill leaves
             // the count alone.
             CSumBuf f = b;
             b.Reset();
             f.Fill(6);
             Outputs out;
             Append(out, f);
             return out;
         },
         {0, 0}, 0, {6, 6, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer per case, so no case depends on another. The operation must run before
        // the comparisons because it may change the buffer.
        CSumBuf b = Make(c.values, c.count);
        const Outputs out = c.op(b);
        EXPECT_EQ(b.Values(), c.wantValues);
        EXPECT_EQ(b.GetLineCount(), c.wantCount);
        EXPECT_EQ(out, c.wantOutputs);
    }
}

TEST(SumBuf, FindNearestOnAnEmptyBufferIsAnErrorNamingTheOperation)
{
    const CSumBuf empty;
    try {
        (void)empty.FindNearest(10);
        // Reached only if FindNearest returned; an empty buffer has no index it could give back.
        FAIL() << "no error";
    } catch (const CCmdError& e) {
        // The message is the general one, so the command text, with the call and its argument, is
        // what tells where the error came from.
        EXPECT_EQ(e.GetMessageText(), "Software error");
        EXPECT_NE(e.GetCommand().find("FindNearest(10)"), std::string::npos) << e.GetCommand();
    }
}

// --- resampling -------------------------------------------------------------------------------

// The distribution rule written out as it reads: for each element of the larger set the
// current place counts it, then the error decides whether the next element stays.
std::vector<std::size_t> Groups(std::size_t larger, std::size_t smaller)
{
    // One place more than needed, so that a step past the last place is counted there and reported
    // by the check below instead of writing outside the vector.
    std::vector<std::size_t> counter(smaller + 1, 0);
    // The error works with the distances between first and last elements, not with the sizes: 5
    // over 3 uses 4 and 2. Signed types are needed because the error goes below zero.
    const long long big = static_cast<long long>(larger) - 1, small = static_cast<long long>(smaller) - 1;
    long long error = 0;
    std::size_t place = 0;
    for (std::size_t element = 0; element < larger; ++element) {
        counter[place] += 1;
        bool move;
        if (error > 0) {
            move = false;
        } else if (error < 0) {
            move = true;
        } else {
            // On a tie the next element stays if the larger set has at least twice the distance.
            // For 5 over 3, 4 >= 2 * 2 holds, so the first place keeps a second element and the
            // groups become 2, 2, 1.
            move = !(big >= 2 * small);
        }
        if (move) {
            // For 10 over 3 a move adds 9 - 2 = 7 and a stay subtracts 2. After the first group
            // the error is -2 + 7 = 5, then 3, 1, -1, so the second place holds four elements
            // before the next move.
            error = error + big - small;
            place = place + 1;
        } else {
            error = error - small;
        }
    }
    EXPECT_EQ(counter[smaller], 0u) << larger << " over " << smaller << " ran past the last place";
    counter.resize(smaller);
    return counter;
}

// The expected result of Resize, computed group by group. The mode numbers must match the values
// of CSumBuf::ResizeMode, since the caller casts the same number to it. Equal sizes are left to
// the caller, and a target size of 0 is not supported here.
Values ResizedDirectly(const Values& src, std::size_t size, int mode)
{
    Values out;
    // When growing, the source is the smaller set: each source value is repeated as often as its
    // group is large, and the mode has no effect. Three values over five places give {1, 1, 2, 2,
    // 3}.
    if (size > src.size()) {
        const auto g = Groups(size, src.size());
        for (std::size_t i = 0; i < src.size(); ++i)
            for (std::size_t k = 0; k < g[i]; ++k)
                out.push_back(src[i]);
        return out;
    }
    const auto g = Groups(src.size(), size);
    // All groups are cut before any value is computed, because the maximum and minimum mode looks
    // ahead to the next group.
    std::vector<Values> group;
    std::size_t at = 0;
    for (std::size_t n : g) {
        group.emplace_back(src.begin() + static_cast<std::ptrdiff_t>(at), src.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    for (std::size_t j = 0; j < size; ++j) {
        const Values& v = group[j];
        std::uint64_t sum = 0;
        for (std::uint32_t x : v)
            sum += x;
        switch (mode) {
        case 0: out.push_back(v.front()); break;
        // Rounds half up: 10 and 21 give (31 + 1) / 2 = 16.
        case 1: out.push_back(static_cast<std::uint32_t>((sum + v.size() / 2) / v.size())); break;
        case 2: out.push_back(*std::max_element(v.begin(), v.end())); break;
        case 3: out.push_back(*std::min_element(v.begin(), v.end())); break;
        case 4:
            // Groups are taken in pairs, giving the maximum and then the minimum of both together,
            // so the output keeps its length and odd places add nothing themselves. {10, 20}, {40,
            // 30} and {50} give 40, 10 and, for the last group without a partner, its maximum 50.
            if (j % 2 == 0 && j + 1 == size) {
                out.push_back(*std::max_element(v.begin(), v.end()));
            } else if (j % 2 == 0) {
                Values both = v;
                both.insert(both.end(), group[j + 1].begin(), group[j + 1].end());
                out.push_back(*std::max_element(both.begin(), both.end()));
                out.push_back(*std::min_element(both.begin(), both.end()));
            }
            break;
        }
    }
    return out;
}

TEST(SumBuf, ResizeDistributesLikeTheErrorTerm)
{
    // Worked by hand: 5 over 3 gives groups of 2, 2, 1; 10 over 3 of 2, 4, 4.
    EXPECT_EQ(Groups(5, 3), (std::vector<std::size_t>{2, 2, 1}));
    EXPECT_EQ(Groups(10, 3), (std::vector<std::size_t>{2, 4, 4}));
    struct Case {
        Values from;
        std::size_t size;
        CSumBuf::ResizeMode mode;
        Values want;
    } cases[] = {
        {{10, 20, 30, 40, 50}, 3, CSumBuf::ResizeMode::First, {10, 30, 50}},
        {{10, 21, 30, 40, 50}, 3, CSumBuf::ResizeMode::Average, {16, 35, 50}},
        {{10, 20, 40, 30, 50}, 3, CSumBuf::ResizeMode::Max, {20, 40, 50}},
        {{10, 20, 40, 30, 50}, 3, CSumBuf::ResizeMode::Min, {10, 30, 50}},
        {{10, 20, 40, 30, 50}, 3, CSumBuf::ResizeMode::MaxMin, {40, 10, 50}},
        {{1, 2, 3}, 5, CSumBuf::ResizeMode::Max, {1, 1, 2, 2, 3}},
        {{1, 2, 3}, 10, CSumBuf::ResizeMode::First, {1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
        {{4, 5}, 2, CSumBuf::ResizeMode::Min, {4, 5}},
        {{7, 8, 9}, 1, CSumBuf::ResizeMode::Average, {8}},
        {{7, 8, 9}, 0, CSumBuf::ResizeMode::Average, {}},
        {{}, 3, CSumBuf::ResizeMode::First, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Count 3 has to survive the resize, as resampling changes the number of pixels and not
        // the number of summed lines.
        CSumBuf b = Make(c.from, 3);
        b.Resize(c.size, c.mode);
        EXPECT_EQ(b.Values(), c.want) << c.from.size() << " to " << c.size << " mode " << static_cast<int>(c.mode);
        EXPECT_EQ(b.GetLineCount(), 3);
    }
}

TEST(SumBuf, ResizeMatchesADirectComputationForManySizesAndEveryMode)
{
    const std::size_t sizes[] = {1, 2, 3, 4, 7, 16, 33, 100, 257, 1000, 5104};
    for (std::size_t from : sizes) {
        Values src(from);
        // Values with no order along the buffer, so a group off by one element shows.
        std::uint32_t x = 12345;
        for (auto& v : src) {
            x = x * 1103515245u + 12345u;
            v = (x >> 8) % 5000;
        }
        for (std::size_t to : sizes) {
            for (int mode = 0; mode <= 4; ++mode) {
                CSumBuf b = Make(src, 1);
                b.Resize(to, static_cast<CSumBuf::ResizeMode>(mode));
                // Equal sizes must leave the values alone in every mode, even the maximum and
                // minimum one, which would otherwise reorder pairs.
                const Values want = from == to ? src : ResizedDirectly(src, to, mode);
                // Stops at the first mismatch, since a wrong rule would fail for hundreds of
                // combinations and print thousands of values each time.
                ASSERT_EQ(b.Values(), want) << from << " to " << to << " mode " << mode;
            }
        }
    }
}

// --- files --------------------------------------------------------------------------------------

class SumBufFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters with the name it chose, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/korvo-sumbuf-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string Read(const fs::path& p)
    {
        // Binary mode keeps the bytes as they are, which the raw number test depends on.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir;
};

TEST_F(SumBufFiles, TableWithRaggedAndMissingColumns)
{
    const CSumBuf three = Make({1, 2, 3}, 1);
    const CSumBuf five = Make({10, 20, 30, 40, kMinus5}, 1);
    struct Case {
        const char* name;
        // The list is given pointers, and a null one stands for a profile that does not exist: its
        // heading stays and its cells are empty. Tabs are written for empty cells too, so later
        // columns keep their position. The last value of the longer profile shows that the table
        // prints signed numbers.
        std::vector<std::pair<std::string, const CSumBuf*>> columns;
        std::string want;
    } cases[] = {
        {"3 then 5 values", {{"A", &five}, {"B", &three}},
         "A\tB\n10\t1\n20\t2\n30\t3\n40\t\n-5\t\n"},
        {"5 then 3 values: the short column's cells are empty", {{"Short", &three}, {"Long", &five}},
         "Short\tLong\n1\t10\n2\t20\n3\t30\n\t40\n\t-5\n"},
        {"a missing profile", {{"X", nullptr}, {"Y", &three}, {"Z", nullptr}}, "X\tY\tZ\n\t1\t\n\t2\t\n\t3\t\n"},
        {"no columns", {}, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSumBufList list;
        for (const auto& [name, b] : c.columns)
            list.Add(name, b);
        // All cases write to the same file, so each save must also replace the table before it.
        const fs::path file = dir / "table.txt";
        const auto result = list.SaveTable(file);
        ASSERT_TRUE(result.Ok()) << result.Text(file);
        EXPECT_EQ(Read(file), c.want);
    }
}

TEST_F(SumBufFiles, TheListReportsItsShape)
{
    const CSumBuf three = Make({1, 2, 3}, 1), five = Make({1, 2, 3, 4, 5}, 1);
    CSumBufList list;
    list.Add("a", &three);
    list.Add("b", nullptr);
    list.Add("c", &five);
    // A missing profile still counts as a column but adds nothing to the largest size.
    EXPECT_EQ(list.GetColumnCount(), 3u);
    EXPECT_EQ(list.GetMaxSize(), 5u);
    // The same address comes back, so the list refers to the caller's buffers and they must
    // outlive it.
    EXPECT_EQ(list.GetAt(0), &three);
    EXPECT_EQ(list.GetAt(1), nullptr);
    // An index past the end gives null just as a missing profile does; only the column count tells
    // the two apart.
    EXPECT_EQ(list.GetAt(3), nullptr);
}

TEST_F(SumBufFiles, ValuesAsTextAndAsRawNumbersReplaceTheFile)
{
    const CSumBuf b = Make({0, 258, kMinus5}, 1);
    const fs::path text = dir / "v.txt", raw = dir / "v.dat";
    {
        // Longer than the new text, so leftovers would show if the file were overwritten without
        // being cut. The block closes the stream before the save.
        std::ofstream old(text);
        old << "an older and longer content\n1\n2\n3\n";
    }
    ASSERT_TRUE(b.SaveText(text).Ok());
    EXPECT_EQ(Read(text), "0\n258\n-5\n");
    ASSERT_TRUE(b.Save(raw, CSumBuf::SaveMode::Binary).Ok());
    // Four bytes per value, lowest first: 258 is 0x102 and becomes 02 01 00 00. The length 12 is
    // passed explicitly because the string would otherwise end at its first zero byte.
    EXPECT_EQ(Read(raw), std::string("\0\0\0\0\x02\x01\0\0\xFB\xFF\xFF\xFF", 12));
}

TEST_F(SumBufFiles, AFileThatCannotBeCreatedIsReportedAndNothingIsWritten)
{
    const CSumBuf b = Make({1}, 1);
    CSumBufList list;
    list.Add("a", &b);
    // The parent folder does not exist, and saving must not create it.
    const fs::path missing = dir / "no-such-folder" / "t.txt";
    const auto table = list.SaveTable(missing);
    EXPECT_FALSE(table.Ok());
    EXPECT_NE(table.Text(missing).find("cannot create"), std::string::npos) << table.Text(missing);
    EXPECT_FALSE(b.SaveText(missing).Ok());
    EXPECT_FALSE(fs::exists(missing));

    // Never through a symbolic link planted in the folder.
    const fs::path target = dir / "elsewhere.txt", link = dir / "link.txt";
    {
        std::ofstream keep(target);
        keep << "kept\n";
    }
    fs::create_symlink(target, link);
    // The link itself is a valid path to a writable file, so the refusal has to come from its
    // being a link. The target's content is checked as well, because a save could cut the file
    // before it reports failure.
    EXPECT_FALSE(b.SaveText(link).Ok());
    EXPECT_EQ(Read(target), "kept\n");
}

} // namespace
