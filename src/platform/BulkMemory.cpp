/*
 * Manages byte buffers that live on the heap when small and in anonymous memory mappings from
 * kMappedFrom bytes up. A freed mapping goes to a single process-wide slot, from which the next
 * large Allocate or Grow takes it before asking the system for a new one. The slot is guarded by a
 * mutex, while a buffer object itself has no lock. m_mapped records where a block came from and so
 * decides how it is resized and released.
 */
#include "platform/BulkMemory.h"

#include "platform/PlatformLog.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <utility>

namespace platform {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// One byte becomes 2097152, and an exact multiple stays as it is.
std::size_t RoundUp(std::size_t n) { return (n + kLargePage - 1) / kLargePage * kLargePage; }

// Anonymous pages read as zero at first touch, which lets Allocate skip clearing a new mapping.
std::uint8_t* Map(std::size_t n)
{
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    // Advice only: without large pages the memory works the same, only its first touch is
    // slower. So a refusal is logged once and otherwise let go.
    if (::madvise(p, n, MADV_HUGEPAGE) != 0) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            PlatformLog("bulk memory: no large pages (madvise: %s)", std::strerror(errno));
    }
    return static_cast<std::uint8_t*>(p);
}

void Unmap(std::uint8_t* p, std::size_t n)
{
    if (p != nullptr && ::munmap(p, n) != 0)
        PlatformLog("bulk memory: munmap of %zu bytes failed: %s", n, std::strerror(errno));
}

// The one mapping kept for reuse.
class KeptMapping {
public:
    ~KeptMapping() { Unmap(m_data, m_capacity); }

    // A mapping of at least n bytes (a multiple of the large page): the kept one, moved to
    // a larger room when it is too small, else a new one. reused: its bytes are not zero.
    std::uint8_t* Take(std::size_t n, std::size_t& capacity, bool& reused)
    {
        // Emptying the slot under the lock gives the mapping to one caller only, and the system
        // calls below then run without holding the mutex.
        std::uint8_t* kept = nullptr;
        std::size_t keptCapacity = 0;
        {
            std::lock_guard lock(m_mutex);
            kept = std::exchange(m_data, nullptr);
            keptCapacity = std::exchange(m_capacity, 0);
        }
        reused = kept != nullptr;
        if (kept != nullptr && keptCapacity < n) {
            void* moved = ::mremap(kept, keptCapacity, n, MREMAP_MAYMOVE);
            // A failed mremap leaves the old mapping in place, so it has to be unmapped here
            // before a new one is tried.
            if (moved == MAP_FAILED) {
                Unmap(kept, keptCapacity);
                kept = nullptr;
                reused = false;
            } else {
                kept = static_cast<std::uint8_t*>(moved);
                keptCapacity = n;
            }
        }
        if (kept != nullptr) {
            // The full size is reported even when it exceeds n, because the owner needs it later
            // to remap or unmap the whole range.
            capacity = keptCapacity;
            return kept;
        }
        capacity = n;
        return Map(n);
    }

    // Keeps the larger of the given mapping and the one kept; unmaps the other.
    void Give(std::uint8_t* data, std::size_t capacity)
    {
        {
            std::lock_guard lock(m_mutex);
            // After the swap the locals hold the smaller mapping. With 4 MiB kept and 6 MiB given,
            // the 6 MiB stays and the 4 MiB is unmapped; on a tie the given one goes.
            if (capacity > m_capacity) {
                std::swap(data, m_data);
                std::swap(capacity, m_capacity);
            }
        }
        Unmap(data, capacity);
    }

    void Release()
    {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
        {
            std::lock_guard lock(m_mutex);
            data = std::exchange(m_data, nullptr);
            capacity = std::exchange(m_capacity, 0);
        }
        Unmap(data, capacity);
    }

    std::size_t Capacity()
    {
        std::lock_guard lock(m_mutex);
        return m_capacity;
    }

private:
    std::mutex m_mutex;
    std::uint8_t* m_data = nullptr;
    std::size_t m_capacity = 0;
};

KeptMapping& Kept()
{
    static KeptMapping kept;
    return kept;
}

} // namespace

CBulkMemory::CBulkMemory(CBulkMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_mapped(std::exchange(other.m_mapped, false))
{
}

CBulkMemory& CBulkMemory::operator=(CBulkMemory&& other) noexcept
{
    // Without this test, self-assignment would free the block and then take over the emptied
    // fields.
    if (this != &other) {
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

bool CBulkMemory::Allocate(std::size_t bytes, bool zeroed)
{
    if (bytes == 0) {
        Free();
        return true;
    }
    const bool mapped = bytes >= kMappedFrom;
    // A block is reused only if it is of the kind this size calls for; its capacity stays, and old
    // contents remain unless zeroed is set.
    if (m_data != nullptr && m_mapped == mapped && bytes <= m_capacity) {
        if (zeroed)
            std::memset(m_data, 0, bytes);
        return true;
    }
    Free();
    if (!mapped) {
        m_data = static_cast<std::uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
        if (m_data == nullptr)
            return false;
        m_capacity = bytes;
        return true;
    }
    bool reused = false;
    std::size_t capacity = 0;
    std::uint8_t* data = Kept().Take(RoundUp(bytes), capacity, reused);
    if (data == nullptr)
        return false;
    if (zeroed && reused)
        std::memset(data, 0, bytes);
    m_data = data;
    m_capacity = capacity;
    m_mapped = true;
    return true;
}

bool CBulkMemory::Grow(std::size_t bytes)
{
    if (bytes <= m_capacity)
        return true;
    // Doubles unless that falls short of the request: from capacity 100, asking for 101 gives 200,
    // asking for 300 gives 300.
    std::size_t want = m_capacity > bytes / 2 ? 2 * m_capacity : bytes;
    if (want < kMappedFrom) {
        // A mapped block cannot get here, as its capacity is at least kMappedFrom and want is
        // larger still. On failure realloc keeps the old block, so the object is unchanged.
        void* grown = std::realloc(m_data, want);
        if (grown == nullptr)
            return false;
        m_data = static_cast<std::uint8_t*>(grown);
        m_capacity = want;
        return true;
    }
    want = RoundUp(want);
    if (m_mapped) {
        void* moved = ::mremap(m_data, m_capacity, want, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return false;
        m_data = static_cast<std::uint8_t*>(moved);
        m_capacity = want;
        return true;
    }
    bool reused = false;
    std::size_t capacity = 0;
    std::uint8_t* data = Kept().Take(want, capacity, reused);
    if (data == nullptr)
        return false;
    // Moving from heap to mapping copies the whole old capacity, since the length in use is not
    // known here. Bytes beyond it are not cleared.
    if (m_capacity > 0)
        std::memcpy(data, m_data, m_capacity);
    std::free(m_data);
    m_data = data;
    m_capacity = capacity;
    m_mapped = true;
    return true;
}

void CBulkMemory::Free()
{
    if (m_mapped)
        Kept().Give(m_data, m_capacity);
    else
        std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_mapped = false;
}

void CBulkMemory::ReleaseKept() { Kept().Release(); }

std::size_t CBulkMemory::KeptCapacity() { return Kept().Capacity(); }

} // namespace platform
