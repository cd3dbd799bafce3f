#pragma once

#include "pipeline/core/SumBuf.h"
#include "platform/WriteFile.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Named profiles collected for one table file: a column per profile. The profiles are not
// owned; they must outlive the list's use.
class CSumBufList {
public:
    // Appends the profile (null gives an empty column) and its column name.
    void Add(const std::string& name, const CSumBuf* buffer);
    // The larger of the number of profiles and the number of names.
    std::size_t GetColumnCount() const { return std::max(m_buffers.size(), m_names.size()); }
    // The size of the largest profile.
    std::size_t GetMaxSize() const;
    // The i-th profile, or null.
    const CSumBuf* GetAt(std::size_t i) const { return i < m_buffers.size() ? m_buffers[i] : nullptr; }
    const std::vector<std::string>& GetNames() const { return m_names; }

    // A text file created or truncated: the column names separated by tabs, then one line per
    // row index with each column's value ("%d") or an empty cell where that profile is
    // missing or shorter. Nothing is written when the file cannot be created.
    [[nodiscard]] platform::WriteFileResult SaveTable(const std::filesystem::path& path) const;
    // The table's text as SaveTable writes it.
    std::string TableText() const;

private:
    std::vector<const CSumBuf*> m_buffers;
    std::vector<std::string> m_names;
};
