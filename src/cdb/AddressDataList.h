#pragma once

#include "cdb/AddressData.h"

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>

// An ordered list of address records that owns them: removing a record or destroying the
// list deletes it.
class CAddressDataList {
public:
    using List = std::list<std::unique_ptr<CAddressData>>;
    using iterator = List::iterator;
    using const_iterator = List::const_iterator;

    CAddressDataList() = default;
    CAddressDataList(const CAddressDataList&) = delete;
    CAddressDataList& operator=(const CAddressDataList&) = delete;

    void AddTail(std::unique_ptr<CAddressData> record) { m_records.push_back(std::move(record)); }
    // Deletes the record and returns the position after it.
    iterator RemoveAt(iterator pos) { return m_records.erase(pos); }
    void RemoveAll() { m_records.clear(); }

    std::size_t GetCount() const { return m_records.size(); }
    bool IsEmpty() const { return m_records.empty(); }
    iterator begin() { return m_records.begin(); }
    iterator end() { return m_records.end(); }
    const_iterator begin() const { return m_records.begin(); }
    const_iterator end() const { return m_records.end(); }

    // Reads an image file line by line (CR LF or LF line ends), appends one record per line
    // made by ParseLine, and returns the sum of the new records' GetTextByteCount. A file that
    // cannot be opened or read throws its errno value as std::uint32_t; the records read
    // before a read error stay in the list.
    std::size_t LoadFile(const std::filesystem::path& path);

private:
    List m_records;
};
