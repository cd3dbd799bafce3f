/*
 * Keeps each measurement as one entry in a vector, so its header, profile and lamp values share an
 * index, and the getters all go through the bounds check in At.
 */
#include "adjust/LCAInfoHeaderList.h"

#include "link/CmdError.h"

#include <new>

int CLCAInfoHeaderList::Add(const adjustfile::RecordHeader& header, const CSumBuf& profile,
                            const CScanner::LampSnapshot& snapshot)
{
    try {
        m_entries.push_back(Entry{header, profile, snapshot});
    } catch (const std::bad_alloc&) {
        return 0; // push_back adds nothing when it fails
    }
    return 1;
}

const CLCAInfoHeaderList::Entry& CLCAInfoHeaderList::At(std::size_t i) const
{
    if (i >= m_entries.size())
        throw CCmdError(kMissingEntry);
    // The reference points into the vector, so a later Add can invalidate it.
    return m_entries[i];
}

const adjustfile::RecordHeader& CLCAInfoHeaderList::GetHeader(std::size_t i) const { return At(i).header; }
const CSumBuf& CLCAInfoHeaderList::GetData(std::size_t i) const { return At(i).profile; }
const CScanner::LampSnapshot& CLCAInfoHeaderList::GetSnapshot(std::size_t i) const { return At(i).snapshot; }
