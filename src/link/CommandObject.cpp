/*
 * Default parts of a transport: a bounds-checked lookup of candidate names, and buffer forms of
 * read and write that forward to the virtual ReadCommand and WriteCommand.
 */
#include "link/CommandObject.h"

std::string CCommandObject::GetCandidateName(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_candidates.size())
        return {};
    return m_candidates[static_cast<std::size_t>(index)];
}

int CCommandObject::ExecuteRead(const CCDB& cdb, CMsgBuffer& buffer)
{
    // The buffer's current size is the transfer length, so it must be sized before the call.
    return ReadCommand(cdb, buffer.GetData(), static_cast<std::uint32_t>(buffer.GetSize()));
}

int CCommandObject::ExecuteWrite(const CCDB& cdb, const CMsgBuffer& buffer)
{
    return WriteCommand(cdb, buffer.GetData(), static_cast<std::uint32_t>(buffer.GetSize()));
}
