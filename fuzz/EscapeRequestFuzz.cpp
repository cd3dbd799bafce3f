// The driver side's parser of the inline escape request, on arbitrary records: it must
// never read outside the record, and what it accepts must rebuild to a record of the same
// length and fields; the reply it leads to must fit the buffer the tool provides.
#include "platform/sti/EscapeRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace platform::sti;

namespace {
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> record(data, data + size); // exact size: reads past it are caught
    InlineRequest req;
    std::string why;
    if (!ParseInlineRequest(record, req, &why)) {
        Check(!why.empty());
        return 0;
    }
    Check(!req.cdb.empty() && req.cdb.size() <= kInlineCdbMax);
    Check(req.dataLength <= kMaxEscapeData);
    std::vector<std::uint8_t> rebuilt;
    Check(BuildInlineRequest(req.direction, req.cdb, req.dataOut, req.dataLength, rebuilt));
    Check(rebuilt.size() == record.size());
    InlineRequest again;
    Check(ParseInlineRequest(rebuilt, again));
    Check(again.direction == req.direction && again.dataLength == req.dataLength &&
          std::equal(again.cdb.begin(), again.cdb.end(), req.cdb.begin(), req.cdb.end()) &&
          std::equal(again.dataOut.begin(), again.dataOut.end(), req.dataOut.begin(), req.dataOut.end()));

    // The reply a driver builds for it fits what the tool provides.
    std::vector<std::uint8_t> reply;
    const std::uint32_t dataLength = std::min<std::uint32_t>(req.dataLength, 1u << 16);
    PrepareInlineReply(req.direction, dataLength, reply);
    const std::vector<std::uint8_t> dataIn(req.direction == EscapeDirection::In ? dataLength : 0, 0x5A);
    const std::uint8_t sense[14] = {0x70};
    Check(WriteInlineReply(reply, false, 2, sense, dataIn) == kEscapeStatusSize + dataIn.size());
    return 0;
}
