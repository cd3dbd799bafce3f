/*
 * Keeps the bytes in one std::vector and hands out that vector as well as pointers into it, so a
 * change made through either shows in both.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The growable byte array the buffers are built on. Growing zero-fills the new bytes;
// copying copies the bytes.
class CByteArray {
public:
    CByteArray() = default;
    explicit CByteArray(std::size_t n) : m_bytes(n, 0) {}
    virtual ~CByteArray() = default;
    CByteArray(const CByteArray&) = default;
    CByteArray& operator=(const CByteArray&) = default;
    CByteArray(CByteArray&&) noexcept = default;
    CByteArray& operator=(CByteArray&&) noexcept = default;

    std::size_t GetSize() const { return m_bytes.size(); }
    bool IsEmpty() const { return m_bytes.empty(); }
    // Shrinking forgets the tail: going from 8 to 4 and back to 8 leaves zeros in bytes 4 to 7.
    // Growing may move the storage, so fetch GetData again afterwards.
    void SetSize(std::size_t n) { m_bytes.resize(n, 0); }
    void RemoveAll() { m_bytes.clear(); }

    std::uint8_t* GetData() { return m_bytes.data(); }
    const std::uint8_t* GetData() const { return m_bytes.data(); }
    // Unchecked: i must be below GetSize().
    std::uint8_t& operator[](std::size_t i) { return m_bytes[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }

    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};
