/*
 * Turns a set of borrowed profiles into one tab-separated table, built completely in memory and
 * then handed over in a single write.
 */
#include "pipeline/core/SumBufList.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

void CSumBufList::Add(const std::string& name, const CSumBuf* buffer)
{
    m_buffers.push_back(buffer);
    m_names.push_back(name);
}

std::size_t CSumBufList::GetMaxSize() const
{
    std::size_t size = 0;
    for (const CSumBuf* b : m_buffers)
        if (b)
            size = std::max(size, b->GetSize());
    return size;
}

std::string CSumBufList::TableText() const
{
    std::string text;
    for (std::size_t j = 0; j < m_names.size(); ++j) {
        if (j > 0)
            text += '\t';
        text += m_names[j];
    }
    text += '\n';
    const std::size_t rows = GetMaxSize();
    const std::size_t columns = GetColumnCount();
    // Sixteen bytes hold the longest cell, "-2147483648", which is 11 characters plus the
    // terminator.
    char cell[16];
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t j = 0; j < columns; ++j) {
            // The tab depends on the column alone, not on whether a value follows, so a short or
            // null profile leaves an empty cell and later columns stay under their names.
            if (j > 0)
                text += '\t';
            const CSumBuf* b = GetAt(j);
            if (b && r < b->GetSize()) {
                const int len = std::snprintf(cell, sizeof cell, "%d", static_cast<std::int32_t>((*b)[r]));
                text.append(cell, static_cast<std::size_t>(len));
            }
        }
        text += '\n';
    }
    return text;
}

platform::WriteFileResult CSumBufList::SaveTable(const std::filesystem::path& path) const
{
    return platform::WriteWholeFile(path, TableText());
}
