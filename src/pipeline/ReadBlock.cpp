#include "Scanner/Scanner.h"

#include "cdb/CommandSet.h"
#include "link/CmdError.h"
#include "link/SenseView.h"

#include <memory>

std::unique_ptr<CMsgBuffer> CScanner::ReadBlock()
{
    SetEndOfData(false);
    // A buffer the converter gave back, when there is one: the READ writes what the device
    // delivers over its old bytes, and a residue cuts off the rest.
    std::unique_ptr<CMsgBuffer> buffer = m_readBuffers.Take();
    if (buffer)
        buffer->SetSize(kReadBlockSize);
    else
        buffer = std::make_unique<CMsgBuffer>(kReadBlockSize);
    // The same block for every READ; built once, as building it also sizes a data buffer
    // of its own that a READ into `buffer` does not use.
    static const CCDB kRead = cmd::ReadImage(static_cast<std::uint32_t>(kReadBlockSize)).cdb;
    try {
        ExecuteRead(kRead, *buffer);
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
