#pragma once

#include "platform/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The raw bytes of a UTF-16LE localisation file and a read position.
class CLocRaw : public CByteArray {
public:
    // Raised (as an int) by ReadLine at the end of the data.
    static constexpr int kEndOfData = 1000;

    // False when the file cannot be opened or is empty. Otherwise holds its bytes (without a
    // leading FF FE) followed by two zero bytes, and reads from the start.
    bool LoadBytes(const std::string& path);
    // The same for bytes already in memory (a file's whole contents).
    bool TakeBytes(std::vector<std::uint8_t> bytes);

    // The next line as UTF-8, without its line end (CR LF, LF or NUL). Throws kEndOfData
    // when the data is used up.
    std::string ReadLine();
    // True when ReadLine has no line left to give.
    bool AtEnd() const { return m_pos >= GetSize(); }

private:
    std::size_t m_pos = 0;
};
