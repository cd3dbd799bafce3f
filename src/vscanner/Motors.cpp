/*
 * Decodes the raw bytes of motor commands into Motor states, refusing a start while the cover is
 * open and, for all but the jog motor, when the unit is marked faulty. The main and pickup motors
 * share Run; the jog and flatbed motors have their own start and stop codes. Stop requests return
 * before these checks. A faulty unit puts its code in the shared diagnostic word before the sense
 * error is thrown, so the code can be read afterwards.
 */
#include "vscanner/Motors.h"

#include "vscanner/SenseData.h"

namespace vscanner {

std::uint32_t DiagnosticCode(HardwareUnit unit)
{
    switch (unit) {
    case HardwareUnit::MainMotor:
        return diag::kMainMotor;
    case HardwareUnit::PickupMotor:
        return diag::kPickupMotor;
    case HardwareUnit::FlatbedMotor:
        return diag::kFlatbedMotor;
    case HardwareUnit::UltrasonicSensor:
        return diag::kUssNoResponse;
    }
    return diag::kNone;
}

void CMotors::SetFault(HardwareUnit unit, bool faulty)
{
    if (faulty) {
        m_faults.insert(unit);
    } else {
        m_faults.erase(unit);
    }
}

void CMotors::CheckUnit(HardwareUnit unit)
{
    if (IsFaulty(unit)) {
        m_diagnostic = DiagnosticCode(unit);
        throw CSenseError(sense::kHardwareDiagnostic);
    }
}

void CMotors::Run(Motor& m, HardwareUnit unit, std::span<const std::uint8_t> data)
{
    const auto speed = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    // Speed 0 alone is no stop: 00 00 01 leaves the motor running at speed 0 with colour set,
    // while 00 00 00 stops it.
    const bool stop = speed == 0 && data[2] == 0;
    if (stop) {
        m = Motor{};
        return;
    }
    m_paper.RequireCoverClosed();
    CheckUnit(unit);
    m.running = true;
    m.speed = speed;
    m.reverse = (data[2] & 0x02) != 0;
    m.colour = (data[2] & 0x01) != 0;
}

void CMotors::MainMotor(std::span<const std::uint8_t> data) { Run(m_main, HardwareUnit::MainMotor, data); }

void CMotors::PickupMotor(std::span<const std::uint8_t> data) { Run(m_pickup, HardwareUnit::PickupMotor, data); }

void CMotors::JogMotor(std::span<const std::uint8_t> data)
{
    if (data[0] == 0x12) {
        m_jog = Motor{};
        return;
    }
    if (data[0] != 0x11) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    m_paper.RequireCoverClosed();
    m_jog.running = true;
    // The speed is sent high byte first: 01 2C gives 300.
    m_jog.speed = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
}

void CMotors::FlatbedMotor(std::span<const std::uint8_t> data)
{
    const auto run = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    if (run == 0) {
        m_flatbed = Motor{};
        return;
    }
    // A word other than 0 or 1 is refused before the cover is looked at.
    if (run != 1) {
        throw CSenseError(sense::kInvalidParameterField);
    }
    m_paper.RequireCoverClosed();
    CheckUnit(HardwareUnit::FlatbedMotor);
    m_flatbed.running = true;
    m_flatbed.colour = (data[2] & 0x01) != 0;
    m_flatbed.reverse = (data[2] & 0x02) != 0;
}

void CMotors::StopAll()
{
    // Fault marks and the diagnostic word survive a stop.
    m_main = m_pickup = m_flatbed = m_jog = Motor{};
    m_output = 0;
}

} // namespace vscanner
