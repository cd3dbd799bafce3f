#pragma once

#include "vscanner/SenseData.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vscanner {

// Commands that are made to fail: the n-th command from now, or every command of an opcode
// (and function / data type code) a number of times. A fault may carry a diagnostic code
// for the diagnostic-results command (hardware errors 4/80h/04h).
class CFaultInjector {
public:
    struct Fault {
        SenseCode sense;
        std::optional<std::uint32_t> diagnostic;
    };

    void FailCommandNumber(int n, const Fault& fault);
    void FailOpcode(std::uint8_t opcode, int sub, const Fault& fault, int times);
    // Called once for every counted command; returns the fault it must end with, if any.
    std::optional<Fault> Check(std::uint8_t opcode, int sub);
    void Clear();

private:
    struct ByNumber {
        std::uint64_t at;
        Fault fault;
    };
    struct ByOpcode {
        std::uint8_t opcode;
        int sub;
        Fault fault;
        int remaining;  // -1 = until cleared
    };
    std::uint64_t m_count = 0;
    std::vector<ByNumber> m_byNumber;
    std::vector<ByOpcode> m_byOpcode;
};

} // namespace vscanner
