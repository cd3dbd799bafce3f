/*
 * Tracks which program runs and whether the device is on the bus. Each change of presence raises
 * the generation, so a departure and return add two. Arrivals happen only when a caller asks with
 * the current time.
 */
#include "vscanner/FirmwareState.h"

#include <utility>

namespace vscanner {

CFirmwareState::CFirmwareState(std::string mainRevision, std::string bootRevision)
    : m_mode(FirmwareMode::Main), m_mainRevision(std::move(mainRevision)), m_bootRevision(std::move(bootRevision))
{
}

const std::string& CFirmwareState::Revision() const
{
    return m_mode == FirmwareMode::Boot ? m_bootRevision : m_mainRevision;
}

void CFirmwareState::EnterBoot(TimePoint now, Duration busy)
{
    m_mode = FirmwareMode::Boot;
    m_busyUntil = now + busy;
}

void CFirmwareState::Depart(TimePoint now, Duration delay, bool noReturn)
{
    // A second departure while away is ignored, so the first arrival time stands.
    if (!m_present) {
        return;
    }
    m_present = false;
    ++m_generation;
    m_arrival.reset();
    if (!noReturn) {
        m_arrival = now + delay;
    }
}

void CFirmwareState::Unplug()
{
    if (m_present) {
        m_present = false;
        ++m_generation;
    }
    // Cleared even when the device is already away, which cancels the return a reset had
    // scheduled.
    m_arrival.reset();
}

bool CFirmwareState::ArriveIfDue(TimePoint now, bool mainImageValid)
{
    if (m_present || !m_arrival || now < *m_arrival) {
        return false;
    }
    return ArriveNow(mainImageValid);
}

bool CFirmwareState::ArriveNow(bool mainImageValid)
{
    if (m_present) {
        return false;
    }
    m_present = true;
    ++m_generation;
    m_arrival.reset();
    m_mode = mainImageValid ? FirmwareMode::Main : FirmwareMode::Boot;
    // Ends any busy time left over from EnterBoot.
    m_busyUntil = {};
    return true;
}

} // namespace vscanner
