#include "app/base/LocRaw.h"

#include "app/base/Utf16.h"

#include <fstream>
#include <vector>

bool CLocRaw::LoadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Read straight into place: one allocation, no copy.
    std::vector<std::uint8_t>& bytes = Bytes();
    bytes.clear();
    char chunk[65536];
    if (in.seekg(0, std::ios::end)) {
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size > 0)
            bytes.reserve(static_cast<std::size_t>(size) + 2);
    } else {
        in.clear();
    }
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    return TakeBytes(std::move(bytes));
}

bool CLocRaw::TakeBytes(std::vector<std::uint8_t> taken)
{
    std::vector<std::uint8_t>& bytes = Bytes();
    if (&taken != &bytes)
        bytes = std::move(taken);
    if (bytes.empty())
        return false; // an empty file (or a folder) counts as missing
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        bytes.erase(bytes.begin(), bytes.begin() + 2);
    bytes.push_back(0);
    bytes.push_back(0);
    m_pos = 0;
    return true;
}

std::string CLocRaw::ReadLine()
{
    const std::size_t size = GetSize();
    if (m_pos >= size)
        throw kEndOfData;
    const std::uint8_t* d = GetData();
    std::size_t end = size; // without a line end the line runs to the end of the data
    std::size_t endLength = 0;
    for (std::size_t i = m_pos; i + 1 < size; i += 2) {
        if (i + 3 < size && d[i] == 0x0D && d[i + 1] == 0 && d[i + 2] == 0x0A && d[i + 3] == 0) {
            end = i;
            endLength = 4;
            break;
        }
        if ((d[i] == 0x0A || d[i] == 0) && d[i + 1] == 0) {
            end = i;
            endLength = 2;
            break;
        }
    }
    std::string line = Utf16LeToUtf8(d + m_pos, (end - m_pos) / 2);
    m_pos = end + endLength;
    // A lone CR does not end a line, but the line's text stops at it.
    const std::size_t cut = line.find_first_of("\r\n");
    if (cut != std::string::npos)
        line.resize(cut);
    return line;
}
