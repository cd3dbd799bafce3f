#pragma once

#include "platform/Clock.h"
#include "vscanner/SenseData.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vscanner {

// One command on its way through the device: the block, its data-out bytes, how many
// data-in bytes the host can take, and the data-in the handler produces.
struct CommandContext {
    std::span<const std::uint8_t> cdb;
    std::span<const std::uint8_t> dataOut;
    std::size_t dataInLength = 0;
    std::vector<std::uint8_t> dataIn;
    platform::IClock::TimePoint now{};
    // The host's own buffer for the data-in bytes, when it lends one (empty otherwise): a
    // handler of bulk data may write there instead of into dataIn, and says how many it
    // wrote in lentUsed.
    std::span<std::uint8_t> lent;
    std::size_t lentUsed = 0;

    std::uint8_t Byte(std::size_t i) const { return i < cdb.size() ? cdb[i] : 0; }
    std::uint16_t Word(std::size_t i) const { return static_cast<std::uint16_t>((Byte(i) << 8) | Byte(i + 1)); }
    std::uint32_t Get24(std::size_t i) const
    {
        return (std::uint32_t{Byte(i)} << 16) | (std::uint32_t{Byte(i + 1)} << 8) | Byte(i + 2);
    }
    std::uint32_t Long(std::size_t i) const { return (std::uint32_t{Word(i)} << 16) | Word(i + 2); }

    // Ten-byte memory and flash blocks: address in bytes 2-5, length in 6-8.
    std::uint32_t Address() const { return Long(2); }
    std::uint32_t TransferLength10() const { return Get24(6); }
    // Six-byte blocks: allocation / parameter list length in byte 4.
    std::uint32_t TransferLength6() const { return Byte(4); }
    // FFh vendor function: 24-bit parameter in bytes 3-5.
    std::uint32_t Parameter() const { return Get24(3); }

    // The first n data-out bytes; fewer than n sent is a parameter list length error.
    std::span<const std::uint8_t> Out(std::size_t n) const
    {
        if (dataOut.size() < n) {
            throw CSenseError(sense::kParameterListLength);
        }
        return dataOut.first(n);
    }
    // Requires the block's transfer length to be exactly n (fixed-size pages).
    static void Expect(std::uint32_t length, std::uint32_t n)
    {
        if (length != n) {
            throw CSenseError(sense::kInvalidCdbField);
        }
    }
};

} // namespace vscanner
