#pragma once

#include "vscanner/PaperPath.h"
#include "vscanner/ScannerConfig.h"

#include <cstdint>
#include <set>
#include <span>

namespace vscanner {

// The main (feed), pickup, flatbed and jog motors and the solenoid output byte. A motor
// marked faulty fails its run command with 4/80h/04h and leaves its diagnostic code for the
// diagnostic-results command. Motors do not run while the cover is open.
class CMotors {
public:
    struct Motor {
        bool running = false;
        std::uint16_t speed = 0;
        bool reverse = false;
        bool colour = false;
    };

    CMotors(const CPaperPath& paper, std::uint32_t& diagnostic) : m_paper(paper), m_diagnostic(diagnostic) {}

    void MainMotor(std::span<const std::uint8_t> data);     // FFh 50h, 3 bytes
    void PickupMotor(std::span<const std::uint8_t> data);   // FFh 5Eh, 3 bytes
    void JogMotor(std::span<const std::uint8_t> data);      // FFh 5Eh, 8 bytes
    void FlatbedMotor(std::span<const std::uint8_t> data);  // FFh 5Fh, 3 bytes
    void SetOutputByte(std::uint8_t value) { m_output = value; }  // FFh 5Fh, 1 byte

    const Motor& Main() const { return m_main; }
    const Motor& Pickup() const { return m_pickup; }
    const Motor& Flatbed() const { return m_flatbed; }
    const Motor& Jog() const { return m_jog; }
    std::uint8_t OutputByte() const { return m_output; }

    void SetFault(HardwareUnit unit, bool faulty);
    bool IsFaulty(HardwareUnit unit) const { return m_faults.count(unit) != 0; }
    // Throws 4/80h/04h with the unit's code when it is faulty.
    void CheckUnit(HardwareUnit unit);
    void ClearFaults() { m_faults.clear(); }
    void StopAll();

private:
    void Run(Motor& m, HardwareUnit unit, std::span<const std::uint8_t> data);

    const CPaperPath& m_paper;
    std::uint32_t& m_diagnostic;
    Motor m_main, m_pickup, m_flatbed, m_jog;
    std::uint8_t m_output = 0;
    std::set<HardwareUnit> m_faults;
};

std::uint32_t DiagnosticCode(HardwareUnit unit);

} // namespace vscanner
