/*
 * Cuts a flash transfer into consecutive pieces and words the progress line for one of them.
 */
#include "Scanner/FlashTransfer.h"

#include <algorithm>
#include <cstdio>

std::vector<FlashPiece> SplitFlashTransfer(std::uint32_t address, std::size_t length)
{
    std::vector<FlashPiece> pieces;
    // Rounds up: 2500 bytes give 3523 / 1024 = 3 pieces, of 1024, 1024 and 452 bytes.
    pieces.reserve((length + kFlashPieceSize - 1) / kFlashPieceSize);
    for (std::size_t p = 0; p < length;) {
        const std::size_t c = std::min(length - p, kFlashPieceSize);
        pieces.push_back({static_cast<std::uint32_t>(address + p), p, c});
        p += c;
    }
    return pieces;
}

std::string FlashProgressText(FlashDirection dir, const FlashPiece& piece, std::size_t total)
{
    const bool write = dir == FlashDirection::Write;
    char buf[128];
    // The count is the piece's offset, so the last piece of 2500 bytes shows 2048/2500.
    std::snprintf(buf, sizeof buf, "%saddres 0x%x , %s %d/%d[byte]", write ? "Write Flash :" : "Read Flash :",
                  static_cast<unsigned>(piece.address), write ? "write" : "read", static_cast<int>(piece.offset),
                  static_cast<int>(total));
    return buf;
}
