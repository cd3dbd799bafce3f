#pragma once

#include "platform/Clock.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vscanner::test {

using Bytes = std::vector<std::uint8_t>;

// A virtual scanner on a virtual clock, with helpers that build command blocks the way the
// tool does.
class ScannerHarness {
public:
    explicit ScannerHarness(const ScannerConfig& config = {})
        : clock(std::make_unique<platform::VirtualClock>()), scanner(std::make_unique<CVirtualScanner>(config, clock.get()))
    {
    }

    CommandResult Run(const Bytes& cdb, const Bytes& out = {}, std::size_t in = 0)
    {
        return scanner->Execute(cdb, out, in);
    }

    // Ten-byte block: opcode, byte 1, 32-bit field at 2 (address / type+qualifier), 24-bit length.
    static Bytes Cdb10(std::uint8_t op, std::uint32_t address, std::uint32_t length, std::uint8_t b1 = 0)
    {
        return {op,
                b1,
                static_cast<std::uint8_t>(address >> 24),
                static_cast<std::uint8_t>(address >> 16),
                static_cast<std::uint8_t>(address >> 8),
                static_cast<std::uint8_t>(address),
                static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length),
                0};
    }
    // READ / SEND of a typed block.
    static Bytes Typed(std::uint8_t op, std::uint8_t type, std::uint16_t qualifier, std::uint32_t length)
    {
        return Cdb10(op, (std::uint32_t{type} << 24) | qualifier, length);
    }
    // FFh vendor function with parameter p.
    static Bytes Vendor(std::uint8_t f, std::uint32_t p, std::uint32_t length)
    {
        return Cdb10(0xFF, (std::uint32_t{f} << 24) | (p & 0xFFFFFF), length);
    }

    CommandResult Vend(std::uint8_t f, std::uint32_t length, const Bytes& out = {}, std::uint32_t p = 0)
    {
        return Run(Vendor(f, p, length), out, out.empty() ? length : 0);
    }

    // READ MEMORY / WRITE MEMORY of a 32-bit big-endian word.
    std::uint32_t ReadLong(std::uint32_t address)
    {
        const auto r = Run(Cdb10(0x3B, address, 4), {}, 4);
        EXPECT_EQ(r.status, ScsiStatus::Good);
        return r.dataIn.size() == 4 ? (std::uint32_t{r.dataIn[0]} << 24) | (std::uint32_t{r.dataIn[1]} << 16) |
                                          (std::uint32_t{r.dataIn[2]} << 8) | r.dataIn[3]
                                    : 0;
    }
    void WriteLong(std::uint32_t address, std::uint32_t v)
    {
        const auto r = Run(Cdb10(0x3C, address, 4),
                           {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        EXPECT_EQ(r.status, ScsiStatus::Good);
    }

    static SenseCode SenseOf(const CommandResult& r) { return {static_cast<std::uint8_t>(r.sense[2] & 0x0F), r.sense[12], r.sense[13]}; }

    std::unique_ptr<platform::VirtualClock> clock;
    std::unique_ptr<CVirtualScanner> scanner;
};

inline Bytes Cdb6(std::initializer_list<std::uint8_t> b) { return Bytes(b); }

} // namespace vscanner::test
