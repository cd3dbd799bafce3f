#include "tooldlg/ADConPoll.h"

#include "Scanner/ScannerKorvo.h"
#include "cdb/MsgBuffer.h"
#include "service/ServiceScanner.h"

#include <algorithm>

namespace {

std::vector<std::uint8_t> ReadSensorStatus()
{
    CMsgBuffer block;
    ServiceScanner().ReadSensorStatus(block);
    const std::uint8_t* data = block.GetData();
    return std::vector<std::uint8_t>(data, data + block.GetSize());
}

} // namespace

CADConPoll::CADConPoll(std::function<void()> notify)
    : m_poll("A/D converter monitor", ReadSensorStatus, std::move(notify))
{
}

std::vector<CADConPoll::Reading> CADConPoll::TakeReadings()
{
    std::vector<Reading> readings;
    for (const CServicePoll::Sample& s : m_poll.TakeSamples()) {
        if (!s.bytes)
            continue; // a failed reading is skipped
        Reading r{};
        std::copy_n(s.bytes->begin(), std::min(s.bytes->size(), r.size()), r.begin());
        readings.push_back(r);
    }
    return readings;
}
