// Writing the coefficient file into the scanner's flash and reading it back.
#include "Scanner/Scanner.h"

#include "Scanner/FlashMap.h"
#include "app/base/Log.h"
#include "cdb/AddressData.h"
#include "link/CmdError.h"
#include "platform/Clock.h"
#include "platform/TrustedFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08Xh", static_cast<unsigned>(v));
    return buf;
}

// "areas written and verified: 10080000h-1008FFFFh; not completed: 10090000h-100957C3h" -
// what a failure half-way left in the flash, for the error's extra text and the log.
std::string AreasText(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& done, std::uint32_t failedFrom,
                      std::uint32_t failedTo)
{
    std::string t = "areas written and verified: ";
    if (done.empty())
        t += "none";
    for (std::size_t i = 0; i < done.size(); ++i)
        t += (i ? ", " : "") + Hex(done[i].first) + "-" + Hex(done[i].second);
    return t + "; not completed: " + Hex(failedFrom) + "-" + Hex(failedTo);
}

} // namespace

void CScanner::WriteAdjustDataToScanner(const std::string& path)
{
    LogPrintf("CScanner::WriteAdjustDataToScanner Start\r\n");
    if (!IsBootMode()) {
        LogPrintf("change boot mode\r\n");
        PostStatus("Change Boot Mode...");
        EnterBootMode();
        SetBootMode(true);
        platform::GetClock().SleepFor(std::chrono::milliseconds(kBootModeSettle));
        LogPrintf("change boot mode OK\r\n");
    }
    PostStatus("Touch Scanner...");
    TestUnitReady();
    LogPrintf("touch scanner OK\r\n");

    std::string contents;
    if (const int err = platform::ReadRegularFile(path, contents); err != 0) {
        // The file system's own reason, as the user sees it.
        std::string text = std::generic_category().message(err);
        text.resize(std::min<std::size_t>(text.size(), 255));
        CCmdError e(text);
        e.SetCommand("WriteAdjustDataToScanner: open " + path);
        throw e;
    }
    LogPrintf("AdjDataFile read OK\r\n");
    if (contents.empty())
        throw CCmdError("no memory");
    LogPrintf("make AdjData OK\r\n");
    LogPrintf("read AdjDataFile OK\r\n");
    if (contents.size() > kAdjustDataMaxSize)
        contents.resize(kAdjustDataMaxSize);

    CFlashMap* map = GetFlashMap();
    if (!map)
        throw CCmdError("no flash data");
    const CAddressData data(kAdjustDataAddress, reinterpret_cast<const std::uint8_t*>(contents.data()),
                            contents.size());

    std::vector<std::pair<std::uint32_t, std::uint32_t>> done;
    for (int block : map->BlocksTouching(kAdjustDataAddress, contents.size())) {
        const std::uint32_t blockStart = map->GetBlockAddress(block);
        const std::uint64_t blockEnd = std::uint64_t{blockStart} + map->GetBlockSize(block);
        const std::uint64_t dataEnd = std::uint64_t{kAdjustDataAddress} + contents.size();
        const auto from = std::max(blockStart, kAdjustDataAddress);
        const auto to = static_cast<std::uint32_t>(std::min(blockEnd, dataEnd));
        // The area's part of the data, and a buffer of the same range for the read-back.
        CAddressData area(from, data.GetData() + (from - kAdjustDataAddress), to - from);
        CAddressData readBack(from, nullptr, to - from);
        try {
            PostStatus("Write Flash ...");
            // Flash takes a write only into erased cells: each block is erased once, here,
            // before its part of the data goes in.
            EraseFlashBlock(blockStart);
            WriteFlash(area);
            LogPrintf("write flash OK\r\n");
            PostStatus("Read Flash ...");
            platform::GetClock().SleepFor(std::chrono::milliseconds(kFlashReadSettle));
            ReadFlash(readBack);
            LogPrintf("read flash OK\r\n");
            PostStatus("Compare data...");
            if (std::memcmp(area.GetData(), readBack.GetData(), area.GetLength()) != 0)
                throw CCmdError("adjust data file doesn't correspond with read data");
        } catch (CCmdError& e) {
            const std::string areas = AreasText(done, from, to - 1);
            LogPrintf("CScanner::WriteAdjustDataToScanner failed: %s (%s)\r\n", e.what(), areas.c_str());
            e.SetExtraText(e.GetExtraText().empty() ? areas : e.GetExtraText() + "; " + areas);
            throw;
        }
        done.emplace_back(from, to - 1);
    }
    LogPrintf("CScanner::WriteAdjustDataToScanner End\r\n");
}
