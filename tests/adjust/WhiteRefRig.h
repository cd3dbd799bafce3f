#pragma once

// The white-reference light adjustment's rig: the adjustment rig with the tool's temporary
// folder in its own folder and the process clock its virtual one; the coefficient files read
// back; and what the truth says a coefficient must be.

#include "AdjustRig.h"
#include "ClockedWork.h"
#include "adjust/AdjustDataFile.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/Sheet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace adjusttest {

struct CoefficientRecord {
    adjustfile::RecordHeader header;
    std::vector<std::uint16_t> values;
};

struct CoefficientFile {
    std::uint32_t createdTime = 0;
    std::uint32_t recordCount = 0;
    std::vector<CoefficientRecord> records;
    std::size_t size = 0;
};

// Reads a coefficient file by its own layout; a file that does not hold what it says fails
// the test.
inline CoefficientFile ReadCoefficientFile(const std::filesystem::path& path)
{
    const std::string text = ReadAll(path);
    const std::vector<std::uint8_t> b(text.begin(), text.end());
    CoefficientFile f;
    f.size = b.size();
    if (b.size() < adjustfile::kFileHeaderSize) {
        ADD_FAILURE() << path << " is too short";
        return f;
    }
    f.createdTime = adjustfile::GetField(b, adjustfile::kFileHeader[0]);
    f.recordCount = adjustfile::GetField(b, adjustfile::kFileHeader[2]);
    std::size_t at = adjustfile::kFileHeaderSize;
    for (std::uint32_t r = 0; r < f.recordCount; ++r) {
        if (at + adjustfile::kRecordHeaderSize > b.size()) {
            ADD_FAILURE() << path << ": record " << r << " is cut";
            return f;
        }
        CoefficientRecord rec;
        rec.header = adjustfile::DecodeRecordHeader(std::span(b).subspan(at, adjustfile::kRecordHeaderSize));
        at += adjustfile::kRecordHeaderSize;
        if (at + rec.header.dataBytes > b.size()) {
            ADD_FAILURE() << path << ": data of record " << r << " is cut";
            return f;
        }
        for (std::size_t i = 0; i < rec.header.dataBytes / 2; ++i)
            rec.values.push_back(static_cast<std::uint16_t>(b[at + 2 * i] | (b[at + 2 * i + 1] << 8)));
        at += rec.header.dataBytes;
        f.records.push_back(std::move(rec));
    }
    EXPECT_EQ(at, b.size()) << path << " has bytes after its records";
    return f;
}

// What lies under the sensor of one side while a measurement is made.
enum class Under { Background, Plate, Sheet };

struct WhiteRefRig : AdjustRig {
    explicit WhiteRefRig(const vscanner::ScannerConfig& config, bool noise = true)
        : AdjustRig(config, noise), tmp(folder), useClock(clock)
    {
    }

    // A white sheet whose colours differ per side and whose whiteness varies across it.
    static vscanner::Sheet WhiteSheet(std::size_t positions)
    {
        vscanner::Sheet sheet;
        sheet.name = "white reference";
        sheet.sides[0].bands = {vscanner::SceneBand{0, {0.88f, 0.91f, 0.86f}}};
        sheet.sides[1].bands = {vscanner::SceneBand{0, {0.90f, 0.87f, 0.89f}}};
        for (std::size_t s = 0; s < 2; ++s) {
            sheet.sides[s].pattern.resize(positions);
            for (std::size_t x = 0; x < positions; ++x)
                sheet.sides[s].pattern[x] =
                    static_cast<float>(1.0 + 0.03 * std::cos(0.0021 * static_cast<double>(x) + static_cast<double>(s)));
        }
        return sheet;
    }

    // The reflectance the sensor of a side sees at a 600-dpi position: of one colour plane,
    // or for gray (channels 1) the mean of the three.
    double Reflectance(Under under, int side, int plane, int channels, std::size_t x) const
    {
        const auto s = static_cast<std::size_t>(side);
        auto one = [&](std::size_t c) -> double {
            const double bg = truth.background[s][c][x];
            switch (under) {
            case Under::Background: return bg;
            case Under::Plate: return truth.plate[s][c][x];
            case Under::Sheet: {
                const auto n = static_cast<std::int64_t>(truth.Positions());
                const std::int64_t left = (n - sheet.width) / 2;
                const auto xi = static_cast<std::int64_t>(x);
                if (xi < left || xi >= left + sheet.width)
                    return bg;
                return sheet.sides[s].bands[0].reflectance[c] * sheet.sides[s].pattern[x];
            }
            }
            return bg;
        };
        if (channels == 3)
            return one(static_cast<std::size_t>(plane));
        return (one(0) + one(1) + one(2)) / 3.0;
    }

    // The 600-dpi positions of one side's pixels in a line average at dpi.
    std::vector<std::size_t> KeptAt(int dpi) const
    {
        const int width = static_cast<int>(vscanner::FullSensorWidth(layout)) * dpi / 600;
        std::vector<std::size_t> out;
        for (int u : vscanner::test::KeptPositions(layout, dpi, width, 1))
            out.push_back(static_cast<std::size_t>(u * 600 / dpi));
        return out;
    }

    std::filesystem::path SmoothedPath() const { return folder / adjustfile::kSmoothedName; }
    std::filesystem::path RawPath() const { return folder / adjustfile::kRawName; }

    vscanner::Sheet sheet = WhiteSheet(vscanner::FullSensorWidth(layout));
    ScopedTmpDir tmp;
    ScopedClock useClock;
};

} // namespace adjusttest
