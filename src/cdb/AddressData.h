#pragma once

#include "cdb/Message.h"
#include "cdb/MsgBuffer.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A record text that is not what it must be: a character that is not a hexadecimal
// digit, an odd number of digits, or a failed checksum.
class CRecordTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A 32-bit memory or flash address with a block of bytes: one data line of a firmware image
// file (S1, S2 or S3 record), a flash block built from such lines, or adjustment data bound
// for flash. A record read from a file keeps its data as hexadecimal text until Decode turns
// it into bytes and tests the line's checksum.
class CAddressData : public CMessage {
public:
    static constexpr int kKind = 6;

    // An empty record: address 0, no bytes, no text.
    explicit CAddressData(bool decoded = false);
    // The address and a copy of length bytes; with bytes == nullptr, length bytes of FFh.
    // The record counts as decoded when bytes were given and length is not 0.
    CAddressData(std::uint32_t address, const std::uint8_t* bytes, std::size_t length);
    // The other record's address, bytes and decoded flag (not its undecoded text).
    CAddressData(const CAddressData& other);
    CAddressData& operator=(const CAddressData&) = delete;

    int GetKind() const override { return kKind; }

    std::uint32_t GetAddress() const { return m_address; }
    std::uint8_t* GetData() { return m_bytes.GetData(); }
    const std::uint8_t* GetData() const { return m_bytes.GetData(); }
    CMsgBuffer& GetBuffer() { return m_bytes; }
    const CMsgBuffer& GetBuffer() const { return m_bytes; }
    std::size_t GetLength() const { return m_bytes.GetSize(); }
    std::size_t GetTextByteCount() const { return m_textLength / 2; }
    std::int64_t OffsetOf(std::uint32_t address) const
    {
        return static_cast<std::int64_t>(address) - static_cast<std::int64_t>(m_address);
    }
    bool IsDecoded() const { return m_decoded; }
    std::uint32_t GetCheckSum() const { return m_checkSum; }
    const std::string& GetText() const { return m_text; }
    // True when the last ParseLine saw an S1, S2 or S3 line that it could not read (too short
    // for its fields, or a non-hexadecimal address, count or checksum digit). Such a line
    // still gives an empty record; a firmware load can use this to refuse the file instead of
    // leaving the line's bytes blank.
    bool IsMalformed() const { return m_malformed; }

    // Fills the record from one line of an image file (line end already removed): address,
    // checksum, data text and its length; the bytes stay undecoded. Any other line, or a data
    // line that cannot be read, leaves the record empty.
    void ParseLine(std::string_view line);

    // Turns the data text into bytes and tests the checksum, once. An odd number of data
    // characters, a non-hexadecimal character or a failed checksum throws CRecordTextError and leaves
    // the record undecoded, so a later call fails the same way.
    void Decode();

    // True when both records' bytes agree over the shorter of the two lengths.
    bool EqualBytes(const CAddressData& other) const;

    // Length of the common part of [address, address + length) of a and b; 0 when they do
    // not meet. Computed in 64 bits: a range may end past 4 GiB.
    static std::size_t OverlapLength(const CAddressData& a, const CAddressData& b);
    // Copies the common part of the two ranges from the source's bytes into the
    // destination's at the matching offset; nothing when they do not meet.
    static void CopyOverlap(CAddressData& destination, const CAddressData& source);

private:
    void Clear();

    std::uint32_t m_address = 0;
    std::uint32_t m_checkSum = 0; // count + checksum byte + the four address bytes
    CMsgBuffer m_bytes;
    std::string m_text;
    bool m_decoded = false;
    std::size_t m_textLength = 0; // hexadecimal data characters of the parsed line
    bool m_malformed = false;
};
