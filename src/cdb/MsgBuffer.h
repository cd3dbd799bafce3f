#pragma once

#include "cdb/ByteArray.h"
#include "cdb/Message.h"

#include <cstddef>
#include <cstdint>

// A byte buffer that is also a message. Every multi-byte accessor is big-endian, as the
// scanner's command blocks and data pages are. Accessors do not check bounds: callers
// size the buffer first.
class CMsgBuffer : public CByteArray, public CMessage {
public:
    static constexpr int kKind = 5;

    CMsgBuffer() = default;
    explicit CMsgBuffer(std::size_t n) : CByteArray(n) {}
    CMsgBuffer(const std::uint8_t* bytes, std::size_t n) { Assign(bytes, n); }

    int GetKind() const override { return kKind; }

    std::uint8_t GetByte(std::size_t pos) const { return (*this)[pos]; }
    void SetByte(std::size_t pos, std::uint32_t value) { (*this)[pos] = static_cast<std::uint8_t>(value); }

    std::uint16_t GetWord(std::size_t pos) const;
    void SetWord(std::size_t pos, std::uint32_t value);
    std::uint32_t Get24(std::size_t pos) const;
    void Set24(std::size_t pos, std::uint32_t value);
    std::uint32_t GetLong(std::size_t pos) const;
    void SetLong(std::size_t pos, std::uint32_t value);

    void Assign(const std::uint8_t* bytes, std::size_t n);
    void Fill(std::uint8_t value);
    unsigned Sum() const;
    // Rows of out.GetSize() bytes; each column's rounded mean over the complete rows.
    void ColumnAverage(CByteArray& out) const;
    void SwapWords();
};
