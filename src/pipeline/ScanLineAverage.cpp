/*
 * Scans one page and reduces it to a single line of per-sample values in the caller's profile. The
 * page is first read completely into a local queue on the calling thread, then summed block by
 * block, with lines cut by block borders rejoined. Afterwards the sums of each colour plane are
 * written out, put in chip order where the source needs it, normalized by the number of lines, and
 * freed of the sensor's gaps. The device must be set up before the scan starts, either by this
 * call or by an earlier one.
 */
#include "Scanner/Scanner.h"

#include "link/CmdError.h"
#include "pipeline/LineAverageLayout.h"
#include "pipeline/Packed12.h"
#include "pipeline/core/MessageQueue.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPaperWhiteMode = 509;
constexpr std::uint8_t kFeederBothSides = 0x10;

// Sums every whole line of a page that arrives in blocks, plane by plane. A line split
// across two blocks is put together in a one-line carry; nothing else is copied.
class CPageLineSums {
public:
    // The number of planes must not be zero, as the line is divided by it; the caller passes at
    // least 1. A line of 30000 bytes in three planes gives plane starts at 0, 10000 and 20000.
    CPageLineSums(std::size_t bytesPerLine, std::size_t planes, std::size_t planeSamples)
        : m_bytesPerLine(bytesPerLine), m_planeBytes(bytesPerLine / planes)
    {
        m_planes.reserve(planes);
        for (std::size_t p = 0; p < planes; ++p)
            m_planes.emplace_back(planeSamples);
    }

    // With lines of 100 bytes, a block of 250 gives two lines and a carry of 50. A second block of
    // 250 first spends 50 bytes on completing the carry, then gives two more lines and leaves
    // nothing over.
    void Add(const std::uint8_t* data, std::size_t size)
    {
        if (m_bytesPerLine == 0)
            return;
        if (!m_carry.empty()) {
            const std::size_t take = std::min(size, m_bytesPerLine - m_carry.size());
            m_carry.insert(m_carry.end(), data, data + take);
            data += take;
            size -= take;
            // The block was too short to finish the line, so all of it is in the carry and nothing
            // is summed yet.
            if (m_carry.size() < m_bytesPerLine)
                return;
            AddWholeLines(m_carry.data(), 1);
            m_carry.clear();
        }
        const std::size_t lines = size / m_bytesPerLine;
        AddWholeLines(data, lines);
        // An incomplete line still here when the page ends is neither summed nor counted.
        m_carry.assign(data + lines * m_bytesPerLine, data + size);
    }

    // Every plane is given the same lines, so the first one's count holds for all.
    std::uint64_t Lines() const { return m_planes.empty() ? 0 : m_planes.front().Lines(); }
    const std::vector<CPacked12Sums>& Planes() const { return m_planes; }

private:
    void AddWholeLines(const std::uint8_t* data, std::size_t lines)
    {
        // The stride is the whole line, not the plane: each plane steps over the others to reach
        // its part of the next line.
        for (std::size_t p = 0; p < m_planes.size(); ++p)
            m_planes[p].AddLines(data + p * m_planeBytes, m_bytesPerLine, lines);
    }

    std::size_t m_bytesPerLine;
    std::size_t m_planeBytes;
    std::vector<CPacked12Sums> m_planes;
    // Shorter than one line between calls of Add.
    std::vector<std::uint8_t> m_carry;
};

} // namespace

// A caller that measures repeatedly passes start once and then leaves it false to keep the modes
// and windows; the adjustment data is written and a new page scanned on every call.
void CScanner::ScanLineAverage(CSumBuf& profile, bool start, std::uint32_t flags)
{
    if (start) {
        if (IsModelGroup2()) {
            const std::uint8_t code = GetSensorType().first;
            if (code < 3)
                SetSensorLayout(code);
        }
        scanOptionFlag = 0;
        DefineScanMode();
        DefineFilterScanMode();
        DefineAddScanMode(true); // additional mode byte as the page template has it
        SetWindow(0);
        SetWindow(1);
    }
    WriteAdjustData();
    Scan(duplex != 0, (flags & kLineAveragePaperWhite) ? kPaperWhiteMode : static_cast<std::uint32_t>(scanMode));

    // The whole page first, then the sums; each block is released once summed.
    CMessageQueue blocks;
    ReadToQueue(blocks);

    const std::size_t sides = duplex != 0 ? 2 : 1;
    const std::size_t planes = std::max<std::size_t>(channels, 1);
    const std::size_t sideWidth = static_cast<std::size_t>(std::max(width, 0));
    // In duplex the two sides lie one after the other in each plane line, so a side width of 5000
    // gives 10000 samples.
    const std::size_t planeSamples = sides * sideWidth;
    CPageLineSums sums(static_cast<std::size_t>(std::max(BytesPerLine(width), 0)), planes, planeSamples);
    while (auto message = blocks.Get(false))
        if (auto block = MessageCast<CMsgBuffer>(std::move(message)))
            sums.Add(block->GetData(), block->GetSize());

    // Sums are linear: the chips' order is undone once on the page's sums instead of on
    // every line.
    const bool redistribute = scanSource == kFeederBothSides && duplex != 0;
    // The profile holds plane after plane, each planeSamples long.
    profile.SetSize(planes * planeSamples);
    std::vector<std::uint32_t> wire(planeSamples);
    for (std::size_t p = 0; p < planes; ++p) {
        std::uint32_t* part = profile.GetData() + p * planeSamples;
        if (redistribute) {
            sums.Planes()[p].Sums(wire.data());
            lineaverage::RedistributeChips(wire.data(), planeSamples, part);
        } else {
            sums.Planes()[p].Sums(part);
        }
    }
    // The line count has to be in place before Normalize is called.
    profile.SetLineCount(static_cast<std::int32_t>(sums.Lines()));
    profile.Normalize();

    const bool layoutB = IsModelGroup2() && GetSensorLayout() == 2;
    const auto gaps = lineaverage::GapTable(layoutB, xResolution);
    // An empty table means there are no gaps known for this resolution. By then the page has been
    // read completely, so no image data is left waiting in the device.
    if (gaps.empty()) {
        CCmdError error("Software error");
        error.SetCommand("ScanLineAverage at " + std::to_string(xResolution) + " dpi");
        throw error;
    }
    // Gaps are removed separately for each side of each plane: three channels in duplex make six
    // parts.
    lineaverage::RemoveGaps(profile, gaps, planes * sides);
}
