/*
 * Turns the samples of a CServicePoll into fixed 16-byte readings for the dialog.
 */
#include "tooldlg/ADConPoll.h"

#include "Scanner/ScannerKorvo.h"
#include "service/ServiceScanner.h"

#include <algorithm>

CADConPoll::CADConPoll(std::function<void()> notify)
    : m_poll("A/D converter monitor", CServicePoll::ScannerRead(&CScanner::ReadSensorStatus), std::move(notify))
{
}

std::vector<CADConPoll::Reading> CADConPoll::TakeReadings()
{
    std::vector<Reading> readings;
    for (const CServicePoll::Sample& s : m_poll.TakeSamples()) {
        if (!s.bytes)
            continue; // a failed reading is skipped
        // Starts zeroed: a shorter answer leaves zeros at the end, a longer one is cut to 16
        // bytes.
        Reading r{};
        std::copy_n(s.bytes->begin(), std::min(s.bytes->size(), r.size()), r.begin());
        readings.push_back(r);
    }
    return readings;
}
