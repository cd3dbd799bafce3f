// Growable memory for large buffers: what it keeps when it grows, and the mapping it keeps
// for reuse.
#include "platform/BulkMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using platform::CBulkMemory;

namespace {

void Fill(std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
}

std::size_t FirstWrong(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != static_cast<std::uint8_t>(i * 7 + i / 4096))
            return i;
    return n;
}

TEST(BulkMemory, GrowingKeepsTheBytesFromTheAllocatorIntoAMappingAndWithinIt)
{
    CBulkMemory::ReleaseKept();
    CBulkMemory m;
    ASSERT_TRUE(m.Allocate(1000, false));
    Fill(m.Data(), 1000);
    std::size_t filled = 1000;
    // From the C allocator, across the mapping threshold, then within mappings.
    for (std::size_t want : {std::size_t{5000}, CBulkMemory::kMappedFrom - 1, CBulkMemory::kMappedFrom + 3,
                             3 * CBulkMemory::kMappedFrom}) {
        SCOPED_TRACE(want);
        ASSERT_TRUE(m.Grow(want));
        EXPECT_GE(m.Capacity(), want);
        EXPECT_EQ(m.IsMapped(), want >= CBulkMemory::kMappedFrom);
        EXPECT_EQ(FirstWrong(m.Data(), filled), filled);
        Fill(m.Data(), want);
        filled = want;
    }
    // Step by step: each growth at least doubles.
    const std::size_t before = m.Capacity();
    ASSERT_TRUE(m.Grow(before + 1));
    EXPECT_GE(m.Capacity(), 2 * before);
    EXPECT_EQ(FirstWrong(m.Data(), filled), filled);
}

TEST(BulkMemory, AFreedMappingIsKeptAndTheNextLargeBufferTakesItZeroedWhenAsked)
{
    CBulkMemory::ReleaseKept();
    const std::size_t n = CBulkMemory::kMappedFrom + 12345;
    std::uint8_t* first = nullptr;
    std::size_t capacity = 0;
    {
        CBulkMemory m;
        ASSERT_TRUE(m.Allocate(n, true));
        ASSERT_TRUE(m.IsMapped());
        EXPECT_TRUE(std::all_of(m.Data(), m.Data() + n, [](std::uint8_t b) { return b == 0; }));
        std::fill(m.Data(), m.Data() + n, std::uint8_t{0xA5});
        first = m.Data();
        capacity = m.Capacity();
    }
    EXPECT_EQ(CBulkMemory::KeptCapacity(), capacity);

    // Of two mappings freed, the larger is kept.
    {
        CBulkMemory big, other;
        ASSERT_TRUE(big.Allocate(n, false));
        EXPECT_EQ(big.Data(), first);
        ASSERT_TRUE(other.Allocate(CBulkMemory::kMappedFrom, false));
        other.Free();
        EXPECT_EQ(CBulkMemory::KeptCapacity(), CBulkMemory::kMappedFrom);
    }
    EXPECT_EQ(CBulkMemory::KeptCapacity(), capacity);

    CBulkMemory again;
    ASSERT_TRUE(again.Allocate(n - 1, true));
    EXPECT_EQ(again.Data(), first);
    EXPECT_EQ(CBulkMemory::KeptCapacity(), 0u);
    EXPECT_TRUE(std::all_of(again.Data(), again.Data() + n - 1, [](std::uint8_t b) { return b == 0; }));

    // Unzeroed, the old bytes may stay: only the room is promised.
    std::fill(again.Data(), again.Data() + n - 1, std::uint8_t{0x5A});
    again.Free();
    CBulkMemory third;
    ASSERT_TRUE(third.Allocate(n, false));
    EXPECT_EQ(third.Data(), first);
    third.Free();
    CBulkMemory::ReleaseKept();
    EXPECT_EQ(CBulkMemory::KeptCapacity(), 0u);
}

TEST(BulkMemory, AllocatingAgainReusesMemoryOfTheSameKindThatFits)
{
    CBulkMemory::ReleaseKept();
    CBulkMemory m;
    ASSERT_TRUE(m.Allocate(4096, false));
    std::uint8_t* small = m.Data();
    ASSERT_TRUE(m.Allocate(100, true));
    EXPECT_EQ(m.Data(), small);
    EXPECT_TRUE(std::all_of(m.Data(), m.Data() + 100, [](std::uint8_t b) { return b == 0; }));
    // A large buffer does not sit in small memory, nor a small one in a mapping.
    ASSERT_TRUE(m.Allocate(CBulkMemory::kMappedFrom, false));
    EXPECT_TRUE(m.IsMapped());
    ASSERT_TRUE(m.Allocate(100, false));
    EXPECT_FALSE(m.IsMapped());
    EXPECT_GT(CBulkMemory::KeptCapacity(), 0u);
    ASSERT_TRUE(m.Allocate(0, false));
    EXPECT_EQ(m.Data(), nullptr);
    EXPECT_EQ(m.Capacity(), 0u);
    CBulkMemory::ReleaseKept();
}

} // namespace
