#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Growable byte memory for buffers that may be large (page images). Below kMappedFrom bytes
// it comes from the C allocator. From there on it is a private mapping of its own, which
//   - is advised to be backed by large pages where the system offers them: one fault per
//     2 MiB instead of one per 4 KiB, and a fault is dear (dearer still in a virtual machine);
//   - grows by moving the mapping, never by copying the bytes;
//   - once freed, is kept for the next large buffer (the largest one freed; one only): a run
//     of page scans then writes into memory that is already resident, where fresh memory is
//     faulted in and zero-filled page by page first, at a fraction of the speed of a copy.
// The kept mapping stays resident until a large buffer takes it or ReleaseKept is called.
class CBulkMemory {
public:
    static constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

    CBulkMemory() = default;
    ~CBulkMemory() { Free(); }
    CBulkMemory(const CBulkMemory&) = delete;
    CBulkMemory& operator=(const CBulkMemory&) = delete;
    CBulkMemory(CBulkMemory&& other) noexcept;
    CBulkMemory& operator=(CBulkMemory&& other) noexcept;

    // Room for `bytes` bytes, zero-filled when asked, otherwise of unspecified content. The
    // present memory is reused when it is big enough and of the same kind. 0 bytes frees it.
    // False when the memory cannot be had; nothing is held then.
    bool Allocate(std::size_t bytes, bool zeroed);
    // Room for at least `bytes` bytes, keeping the bytes held now. Grows to at least twice
    // the present room, so that growing step by step costs linear time in all. False when
    // the memory cannot be had; the memory held is then unchanged.
    bool Grow(std::size_t bytes);
    void Free();

    std::uint8_t* Data() const { return m_data; }
    std::size_t Capacity() const { return m_capacity; }
    bool IsMapped() const { return m_mapped; }

    // Unmaps the mapping kept for reuse, if any.
    static void ReleaseKept();
    // The room of the mapping kept for reuse; 0 when none is kept.
    static std::size_t KeptCapacity();

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_capacity = 0;
    bool m_mapped = false;
};

} // namespace platform
