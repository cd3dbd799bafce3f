#include "Scanner/Scanner.h"

#include "cdb/CommandSet.h"
#include "link/CmdError.h"
#include "link/SenseView.h"

#include <memory>

std::unique_ptr<CMsgBuffer> CScanner::ReadBlock()
{
    SetEndOfData(false);
    auto buffer = std::make_unique<CMsgBuffer>(kReadBlockSize);
    CommandBlock block = cmd::ReadImage(static_cast<std::uint32_t>(kReadBlockSize));
    try {
        ExecuteRead(block.cdb, *buffer);
    } catch (CCmdError& error) {
        if (!error.HasRequestImage())
            throw;
        const CCmdError::Sense sense = error.GetSense();
        const CSenseView view(sense);
        const std::optional<std::uint32_t> residue = view.Information();
        // The incorrect-length indicator: the device delivered the rest of the page and says
        // by how many bytes it fell short. A residue beyond the request cannot be true of
        // this READ and stays the error it is.
        if (!view.Ili() || !residue || *residue > buffer->GetSize())
            throw;
        buffer->SetSize(buffer->GetSize() - *residue);
        SetEndOfData(true);
    }
    return buffer;
}

void CScanner::ReadToQueue(CMessageQueue& queue)
{
    do {
        queue.Post(ReadBlock());
    } while (!IsEndOfData());
}
