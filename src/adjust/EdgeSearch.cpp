/*
 * Looks for a brightness step in one image column from either end and reports how many lines lie
 * outside it. ExtractColumn fills the column, the two searches slide a pair of samples 2 x span
 * apart along it, and SaveColumnText dumps it for inspection. The searches mirror each other: they
 * share the sign rule in Difference, so a type means the same from both ends. With a positive span
 * a match returns at least 2 x span, so 0 then means failure.
 */
#include "adjust/EdgeSearch.h"

#include "app/base/Log.h"
#include "pipeline/core/Image.h"
#include "platform/WriteFile.h"

#include <new>
#include <string>

namespace {

// The difference of the sample `outer` (nearer the end the search starts at) and `inner`,
// positive when it points the type's way.
int Difference(int type, int outer, int inner) { return type == kEdgeBrighterInside ? inner - outer : outer - inner; }

// Difference treats any value but type 0 as darker inside, so an unknown type has to be stopped
// here; the searches then report failure.
bool Typed(int type) { return type == kEdgeBrighterInside || type == kEdgeDarkerInside; }

} // namespace

std::int32_t SearchTopEdge(const CByteColumn& column, int type, int threshold, int start, int span)
{
    const auto n = static_cast<std::int64_t>(column.size());
    if (n < 2 * static_cast<std::int64_t>(span) + 1)
        return 0;
    if (Typed(type)) {
        for (std::int64_t i = start + 2; i <= n - start - 1; ++i) {
            // Near the ends one of the pair would fall outside the column; such positions are
            // skipped, which keeps a start smaller than span within bounds.
            if (i - span < 0 || i + span >= n)
                continue;
            const int d =
                Difference(type, column[static_cast<std::size_t>(i - span)], column[static_cast<std::size_t>(i + span)]);
            if (d > threshold) {
                LogPrintf("SearchTopEdge found an edge %d(diff = %d).\n", static_cast<int>(i), d);
                return static_cast<std::int32_t>(i + span);
            }
        }
    }
    LogPrintf("SearchTopEdge failed\n");
    return 0;
}

std::int32_t SearchBtmEdge(const CByteColumn& column, int type, int threshold, int start, int span)
{
    const auto n = static_cast<std::int64_t>(column.size());
    if (n < 2 * static_cast<std::int64_t>(span) + 1)
        return 0;
    if (Typed(type)) {
        for (std::int64_t i = n - start - 1; i >= start; --i) {
            if (i - span < 0 || i + span >= n)
                continue;
            const int d =
                Difference(type, column[static_cast<std::size_t>(i + span)], column[static_cast<std::size_t>(i - span)]);
            if (d > threshold) {
                LogPrintf("SearchBtmEdge found an edge %d(diff = %d).\n", static_cast<int>(i), d);
                // The first match from below compares the step's last line before the change
                // (i - span) with a line past it: that line lies n - 1 - (i - span) from the end.
                return static_cast<std::int32_t>(n - i + span - 1);
            }
        }
    }
    LogPrintf("SearchBtmEdge failed\n");
    return 0;
}

bool ExtractColumn(const CImage& image, CByteColumn& column, std::int32_t x)
{
    // x serves as a byte offset into the line, which holds only for one 8-bit sample a pixel.
    // These checks come before the resize, so a refused image leaves the column as it was.
    if (image.GetBitsPerSample() != 8 || image.GetSamplesPerPixel() != 1 || x < 0 || x >= image.GetWidth() ||
        x >= image.GetBytesPerLine() || image.GetBits() == nullptr)
        return false;
    try {
        column.resize(static_cast<std::size_t>(image.GetHeight()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::int32_t y = 0; y < image.GetHeight(); ++y)
        column[static_cast<std::size_t>(y)] = image.GetLine(y)[x];
    return true;
}

void SaveColumnText(const CByteColumn& column, const std::filesystem::path& file)
{
    std::string text;
    // Three digits at most plus CR LF make five characters a sample.
    text.reserve(column.size() * 5);
    for (const std::uint8_t v : column) {
        text += std::to_string(v);
        text += "\r\n";
    }
    const platform::WriteFileResult r = platform::WriteWholeFile(file, text);
    if (!r.Ok())
        LogPrintf("Column file not written: %s\n", r.Text(file).c_str());
}
