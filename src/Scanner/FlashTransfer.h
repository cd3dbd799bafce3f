#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How flash data moves: in pieces of at most 1024 bytes, each one write (2Dh) or read (2Eh)
// command at its own address.
struct FlashPiece {
    std::uint32_t address; // flash address of the piece
    std::size_t offset;    // bytes of the record before it: the progress count shown
    std::size_t length;    // 1 to 1024

    bool operator==(const FlashPiece&) const = default;
};

enum class FlashDirection { Write, Read };

constexpr std::size_t kFlashPieceSize = 1024;

// The pieces of a transfer of length bytes starting at address; none for length 0.
std::vector<FlashPiece> SplitFlashTransfer(std::uint32_t address, std::size_t length);

// The status text posted after a piece, e.g.
// "Write Flash :addres 0x10080400 , write 1024/2500[byte]".
std::string FlashProgressText(FlashDirection dir, const FlashPiece& piece, std::size_t total);
