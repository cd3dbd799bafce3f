/*
 * Reads, writes and erases the scanner's flash and passes status texts on. Reads and writes end in
 * FlashTransfer, which cuts the address range into pieces and issues one command for each. With
 * progress on, it gives PostStatus a text after each piece. PostStatus feeds a queue that
 * PopStatus takes from, the log, and a sink when one is set.
 */
#include "Scanner/Scanner.h"

#include "Scanner/FlashTransfer.h"
#include "Scanner/KorvoFlash.h"
#include "Scanner/StatusSink.h"
#include "app/base/Log.h"
#include "cdb/AddressData.h"
#include "pipeline/core/MessageString.h"

#include <memory>
#include <string>

// ---------------------------------------------------------------------------------------
// Flash

void CScanner::CreateFlashMap()
{
    m_flashMap.Set(std::make_unique<CKorvoFlash>());
}

void CScanner::EraseFlashBlock(std::uint32_t address)
{
    CommandBlock b = cmd::EraseFlashBlock(address);
    Execute(b);
}

void CScanner::EraseFlashBlock(const CAddressData& record)
{
    EraseFlashBlock(record.GetAddress());
}

// The pointers choose the direction: a non-null out means write, otherwise in is filled, so
// callers set one and pass null for the other. Each piece carries its device address and its
// offset into the caller's buffer, which must hold total bytes.
void CScanner::FlashTransfer(const std::uint8_t* out, std::uint8_t* in, std::uint32_t address, std::size_t total,
                             bool progress)
{
    const FlashDirection dir = out ? FlashDirection::Write : FlashDirection::Read;
    for (const FlashPiece& piece : SplitFlashTransfer(address, total)) {
        const auto n = static_cast<std::uint32_t>(piece.length);
        if (out) {
            CommandBlock b = cmd::WriteFlash(piece.address, n);
            WriteCommand(b.cdb, out + piece.offset, piece.length);
        } else {
            CommandBlock b = cmd::ReadFlash(piece.address, n);
            ReadCommand(b.cdb, in + piece.offset, piece.length);
        }
        // Posted after the command has returned, so a piece whose command throws is not reported
        // as done.
        if (progress)
            PostStatus(FlashProgressText(dir, piece, total));
    }
}

void CScanner::WriteFlashData(std::uint32_t address, const CMsgBuffer& buffer)
{
    FlashTransfer(buffer.GetData(), nullptr, address, buffer.GetSize(), false);
}

void CScanner::WriteFlash(const CAddressData& record)
{
    FlashTransfer(record.GetData(), nullptr, record.GetAddress(), record.GetLength(), true);
}

void CScanner::ReadFlash(CAddressData& record)
{
    FlashTransfer(nullptr, record.GetData(), record.GetAddress(), record.GetLength(), true);
}

// The erase comes first because flash has to be erased before it can be programmed again. If the
// erase throws, nothing is written.
void CScanner::EraseAndWriteFlash(const CAddressData& record)
{
    EraseFlashBlock(record);
    WriteFlash(record);
}

void CScanner::PostStatus(const std::string& text)
{
    m_statusQueue.PostString(text);
    if (m_statusSink)
        m_statusSink->PostStatus(text);
    LogPrintf("%s\n", text.c_str());
}

std::unique_ptr<CMessageString> CScanner::PopStatus()
{
    // Only status texts are posted here; anything else would be dropped by the cast.
    return MessageCast<CMessageString>(m_statusQueue.Get(false));
}
