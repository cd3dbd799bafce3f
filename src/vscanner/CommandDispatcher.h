#pragma once

#include "vscanner/CommandContext.h"

#include <cstdint>
#include <vector>

namespace vscanner {

struct DeviceParts;

using CommandHandler = void (*)(DeviceParts&, CommandContext&);

// One row of the command table. sub is the vendor function code (FFh) or the data type code
// (READ 28h / SEND 2Ah), -1 for "any" (the handler checks it). SubCode also names the
// vital product data page of INQUIRY and the position type of 31h, so faults can aim at them.
struct CommandEntry {
    std::uint8_t opcode;
    int sub;
    std::size_t cdbLength;
    bool servedByBootProgram;
    CommandHandler handler;
    const char* name;
};

// Finds the row of a command block and runs it: checks the block length and the firmware
// mode, and leaves the handler's data-in no longer than the host can take. Unknown opcodes
// answer 5/20h/00h (invalid operation code), unknown functions of a known opcode 5/24h/00h;
// in the boot program every command it does not serve answers 5/20h/00h.
class CCommandDispatcher {
public:
    CCommandDispatcher();

    static int SubCode(std::span<const std::uint8_t> cdb);
    const CommandEntry* Find(std::uint8_t opcode, int sub) const;
    void Dispatch(DeviceParts& parts, CommandContext& ctx) const;
    const std::vector<CommandEntry>& Table() const { return m_table; }

private:
    std::vector<CommandEntry> m_table;
};

} // namespace vscanner
