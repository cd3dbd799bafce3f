#pragma once

#include "Scanner/Scanner.h"
#include "adjust/AdjustDataFile.h"
#include "pipeline/core/SumBuf.h"

#include <cstddef>
#include <vector>

// The measurements of one side of the white-reference light adjustment (its targets, or its
// references), in the order they were made: per entry the coefficient record header as far
// as it is known at measurement time, the profile (both sides, plane by plane) and the lamp
// values it was measured with.
class CLCAInfoHeaderList {
public:
    // The code of the CCmdError for an entry that is not there.
    static constexpr std::uint32_t kMissingEntry = 160;

    // 1, or 0 when memory runs out (nothing is added then).
    int Add(const adjustfile::RecordHeader& header, const CSumBuf& profile, const CScanner::LampSnapshot& snapshot);
    std::size_t GetCount() const { return m_entries.size(); }
    // Entry i in insertion order; a missing one throws CCmdError(kMissingEntry).
    const adjustfile::RecordHeader& GetHeader(std::size_t i) const;
    const CSumBuf& GetData(std::size_t i) const;
    const CScanner::LampSnapshot& GetSnapshot(std::size_t i) const;

private:
    struct Entry {
        adjustfile::RecordHeader header;
        CSumBuf profile;
        CScanner::LampSnapshot snapshot;
    };
    const Entry& At(std::size_t i) const;

    std::vector<Entry> m_entries;
};
