#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

class CImage;

// One vertical line of an 8-bit gray image, a sample per image line, top to bottom: what the
// paper adjustments search for the sheet's edges.
using CByteColumn = std::vector<std::uint8_t>;

// Edge types, seen from the end of the column the search starts at: the sheet brighter than
// what lies before it (type 0), or darker (type 1).
constexpr int kEdgeBrighterInside = 0;
constexpr int kEdgeDarkerInside = 1;

// The first edge from the top: the lines before it (the index of its first line). Each line
// i from start + 2 on compares the samples span lines above and below it; type 0 wants the
// lower one brighter by more than threshold, type 1 darker. A clean step at line e is found
// at e. 0 when nothing matches or the column is shorter than 2 x span + 1.
std::int32_t SearchTopEdge(const CByteColumn& column, int type, int threshold, int start, int span);

// The first edge from the bottom: the lines after it. The search runs upwards from start
// lines above the end to start lines below the top; type 0 wants the level to fall (read
// downwards) by more than threshold, type 1 to rise. A clean step whose last line before the change is e is found at
// size - 1 - e, the same measure as SearchTopEdge's from the other end. 0 when nothing
// matches or the column is shorter than 2 x span + 1.
std::int32_t SearchBtmEdge(const CByteColumn& column, int type, int threshold, int start, int span);

// Copies sample x of every line of an 8-bit one-channel image into the column. False for an
// image of another depth or with more than one channel, an x outside the image, or a column
// that cannot be sized.
bool ExtractColumn(const CImage& image, CByteColumn& column, std::int32_t x);

// Writes the column as text, one "%d" a line with CR LF ends. A file that cannot be written
// is skipped: the adjustment goes on without its debug file, and the log says why.
void SaveColumnText(const CByteColumn& column, const std::filesystem::path& file);
