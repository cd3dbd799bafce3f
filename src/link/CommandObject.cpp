#include "link/CommandObject.h"

int CCommandObject::ExecuteRead(const CCDB& cdb, CMsgBuffer& buffer)
{
    return ReadCommand(cdb, buffer.GetData(), static_cast<std::uint32_t>(buffer.GetSize()));
}

int CCommandObject::ExecuteWrite(const CCDB& cdb, const CMsgBuffer& buffer)
{
    return WriteCommand(cdb, buffer.GetData(), static_cast<std::uint32_t>(buffer.GetSize()));
}
