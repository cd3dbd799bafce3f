/*
 * Turns raw lines, in which the bytes of the chips' streams are interleaved, into plane-lines of
 * mirrored, side-by-side pixels. The CLineConverter constructor works out once where each stream's
 * runs land, which output bytes stay zero and which groups of positions can be stored whole.
 * Convert cuts carried and new bytes into lines, ConvertLine splits these into planes, and
 * ConvertPlane runs a vector kernel and finishes bytewise. Throughout, p counts raw positions from
 * the start and q = n - 1 - p from the end. The kernels write to scratch memory in the converter,
 * so it serves one thread at a time.
 */
#include "pipeline/LineToPixel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVO_LINE_SSSE3 1
#endif

namespace linetopixel {

namespace {

// Process-wide and read anew for each plane, so a change takes effect at the next plane, even in
// the middle of a line.
std::atomic<Kernel> g_kernel{Kernel::Best};

// Only 300 dpi halves the lengths, rounding down; any other resolution takes them as they stand.
std::size_t Halved(int length, int dpi) { return static_cast<std::size_t>(dpi == 300 ? length / 2 : length); }

#ifdef KORVO_LINE_SSSE3
// Shuffle masks. Six streams: 8 positions per 48 raw bytes; for a pair of streams (2j, 2j+1)
// and input vector v (raw bytes 16v..16v+15), the byte of v for each output place: places
// 0-7 stream 2j, 8-15 stream 2j+1, each from its last position down; 80h for none. Three
// streams: 16 positions per 48 bytes, one stream per result.
struct Masks {
    alignas(16) std::uint8_t six[3][3][16];
    alignas(16) std::uint8_t three[3][3][16];
    Masks()
    {
        for (int j = 0; j < 3; ++j) {
            for (int v = 0; v < 3; ++v) {
                for (int k = 0; k < 16; ++k) {
                    // For j = 0 and k = 0, at is 6 * 7 = 42, which lies in the third vector:
                    // six[0][2][0] is 10, and the masks of the other two vectors hold 80h there.
                    // The byte shuffle yields zero for 80h, so just one of the three results
                    // carries the byte and OR joins them.
                    const int at = 6 * (7 - k % 8) + 2 * j + k / 8;
                    six[j][v][k] = at >= 16 * v && at < 16 * v + 16 ? static_cast<std::uint8_t>(at - 16 * v) : 0x80;
                    const int at3 = 3 * (15 - k) + j;
                    three[j][v][k] = at3 >= 16 * v && at3 < 16 * v + 16 ? static_cast<std::uint8_t>(at3 - 16 * v) : 0x80;
                }
            }
        }
    }
};

const Masks& ShuffleMasks()
{
    static const Masks masks;
    return masks;
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The AVX2 byte shuffle works within each 128-bit lane, so each lane gets a 48-byte block of its
// own and the 16-byte masks serve both lanes unchanged.
__attribute__((target("avx2"))) inline __m256i Load2(const std::uint8_t* lo, const std::uint8_t* hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

__attribute__((target("ssse3"))) inline __m128i Gather(const __m128i v[3], const std::uint8_t (&mask)[3][16])
{
    __m128i r = _mm_shuffle_epi8(v[0], _mm_load_si128(reinterpret_cast<const __m128i*>(mask[0])));
    r = _mm_or_si128(r, _mm_shuffle_epi8(v[1], _mm_load_si128(reinterpret_cast<const __m128i*>(mask[1]))));
    return _mm_or_si128(r, _mm_shuffle_epi8(v[2], _mm_load_si128(reinterpret_cast<const __m128i*>(mask[2]))));
}
#endif

} // namespace

void UseKernel(Kernel kernel) { g_kernel = kernel; }

const std::array<ChipRuns, 6>& TableFor(int sensorLayout) { return sensorLayout == 2 ? kLayoutB : kLayoutA; }

// A line length below 1 counts as 0 and a channel count below 1 as one plane, which keeps the
// divisor below at 1 or more. Positions and destinations are relative to one plane, and all planes
// share them.
CLineConverter::CLineConverter(const tagSETTING& settings, int sensorLayout)
    : m_settings(settings),
      m_bytesPerLine(settings.bytesPerLine > 0 ? static_cast<std::size_t>(settings.bytesPerLine) : 0),
      m_planes(settings.channels > 1 ? settings.channels : 1)
{
    const bool duplex = settings.duplex != 0;
    const auto& table = TableFor(sensorLayout);
    m_planeBytes = m_bytesPerLine / static_cast<std::size_t>(m_planes);
    m_positions = settings.width > 0 ? static_cast<std::size_t>(settings.width / 3) : 0;

    // The raw byte of each order number within a position: in simplex the back chips'
    // numbers take none.
    std::array<int, 6> streamOf{};
    m_streams = 0;
    // Streams are numbered by rising order number, without holes. If the front chips had orders 2,
    // 4 and 5, simplex would make them raw bytes 0, 1 and 2 of each position, while duplex would
    // leave them at 2, 4 and 5.
    for (int order = 0; order < 6; ++order) {
        streamOf[static_cast<std::size_t>(order)] = -1;
        for (const ChipRuns& c : table) {
            if (c.order == order && (duplex || c.side == "front")) {
                streamOf[static_cast<std::size_t>(order)] = m_streams++;
            }
        }
    }
    if (m_positions * static_cast<std::size_t>(m_streams) > m_planeBytes) {
        // A line shorter than its walk: only the positions it holds.
        m_positions = m_streams > 0 ? m_planeBytes / static_cast<std::size_t>(m_streams) : 0;
    }
    const int dpi = settings.xResolution;
    const std::size_t n = m_positions;
    // Counts inactive runs as well, whereas the places handed out below advance over active ones
    // only. The back side thus starts at the full front width, and what the front leaves unfilled
    // before it becomes a gap.
    std::size_t frontWidth = 0;
    for (const ChipRuns& c : table) {
        if (c.side == "front") {
            frontWidth += Halved(c.firstLength, dpi) + Halved(c.secondLength, dpi);
        }
    }
    std::vector<std::uint8_t> covered(m_planeBytes, 0);
    for (int side = 0; side < (duplex ? 2 : 1); ++side) {
        const std::string_view name = side == 0 ? "front" : "back";
        std::size_t to = side == 0 ? 0 : frontWidth;
        // Mirrored: the last chip's samples first, each chip's from its last position down,
        // which is each run of the reversed stream from its start.
        for (int chip = 2; chip >= 0; --chip) {
            for (const ChipRuns& c : table) {
                if (c.side != name || c.chip != chip) {
                    continue;
                }
                const std::size_t first = Halved(c.firstLength, dpi), second = Halved(c.secondLength, dpi);
                // The later run comes first because the stream is walked backwards. With n = 10, a
                // first run at positions 0 to 3 gets from = 6: position 3 (q = 6) lands at to, and
                // position 0 (q = 9) at to + 3.
                const struct {
                    bool active;
                    std::size_t begin, end;
                } runs[2] = {{c.secondActive, first, first + second}, {c.firstActive, 0, first}};
                for (const auto& r : runs) {
                    const std::size_t begin = std::min(r.begin, n), end = std::min(r.end, n);
                    if (!r.active || end <= begin) {
                        continue;
                    }
                    const std::size_t length = end - begin;
                    // Samples that would land past the plane-line are not written.
                    if (to < m_planeBytes) {
                        const std::size_t fits = std::min(length, m_planeBytes - to);
                        const int stream = streamOf[static_cast<std::size_t>(c.order)];
                        m_runs[static_cast<std::size_t>(stream)].push_back({n - end, fits, to});
                        std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(to), fits, std::uint8_t{1});
                    }
                    to += length;
                }
            }
        }
    }
    // A group is 96 raw bytes for AVX2 (16 * 6 or 32 * 3) and 48 for SSSE3 (8 * 6 or 16 * 3).
    // Stores into m_sink start at q0, and q0 + group never exceeds n, so the buffer holds them.
    if (m_streams == 6 || m_streams == 3) {
        m_planAvx2 = Plan(m_streams == 6 ? 16 : 32);
        m_planSsse3 = Plan(m_streams == 6 ? 8 : 16);
        m_sink.assign(n + 32, 0);
    }
    for (std::size_t i = 0; i < m_planeBytes;) {
        std::size_t j = i;
        while (j < m_planeBytes && covered[j] == 0) {
            ++j;
        }
        if (j > i) {
            m_gaps.push_back({i, j - i});
        }
        while (j < m_planeBytes && covered[j] != 0) {
            ++j;
        }
        i = j;
    }
}

// Takes ownership of reuse: if Create fails, that image is destroyed with the local pointer and
// the caller gets null. In duplex both sides lie in one line, hence twice the width.
std::unique_ptr<CMessageImage> CLineConverter::NewStrip(std::size_t lines, std::unique_ptr<CMessageImage> reuse) const
{
    std::unique_ptr<CMessageImage> strip = reuse ? std::move(reuse) : std::make_unique<CMessageImage>();
    const std::int32_t width = (m_settings.duplex != 0 ? 2 : 1) * m_settings.width;
    // Every byte of a line is written by the conversion (samples or zero gaps).
    if (!strip->Create(width, static_cast<std::int32_t>(m_bytesPerLine), static_cast<std::int32_t>(lines),
                       m_settings.bitsPerSample, m_settings.channels, 1, false)) {
        return nullptr;
    }
    strip->SetResolution(m_settings.xResolution, m_settings.yResolution);
    return strip;
}

// Bytes that fall in no run belong to inactive pixels or to places past the plane-line, and are
// dropped silently.
void CLineConverter::Emit(int stream, std::size_t q0, const std::uint8_t* bytes, std::size_t count,
                          std::uint8_t* out) const
{
    for (const Run& r : m_runs[static_cast<std::size_t>(stream)]) {
        if (q0 >= r.from && q0 + count <= r.from + r.length) {
            std::memcpy(out + r.to + (q0 - r.from), bytes, count);
            return;
        }
    }
    // Across a run's edge: byte by byte.
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t q = q0 + k;
        for (const Run& r : m_runs[static_cast<std::size_t>(stream)]) {
            if (q >= r.from && q < r.from + r.length) {
                out[r.to + (q - r.from)] = bytes[k];
            }
        }
    }
}

void CLineConverter::ConvertPlane(const std::uint8_t* raw, std::uint8_t* out)
{
    for (const Gap& g : m_gaps) {
        std::memset(out + g.at, 0, g.length);
    }
    const std::size_t m = static_cast<std::size_t>(m_streams);
    const std::size_t n = m_positions;
    std::size_t p = 0;
#ifdef KORVO_LINE_SSSE3
    // The kernels use instructions that a baseline processor lacks, so each is entered only after
    // its processor test. Best falls back from AVX2 to SSSE3 and then to the loop; Scalar goes
    // straight to the loop.
    const Kernel kernel = g_kernel.load(std::memory_order_relaxed);
    if ((m == 6 || m == 3) && kernel == Kernel::Best && HasAvx2()) {
        p = ConvertGroupsAvx2(raw, out);
    } else if ((m == 6 || m == 3) && kernel != Kernel::Scalar && HasSsse3()) {
        p = ConvertGroupsSsse3(raw, out);
    }
#endif
    // Does the positions no kernel has converted: with n = 20 and six streams, AVX2 handles 0 to
    // 15 and this loop 16 to 19. A line shorter than a group is converted here entirely.
    for (; p < n; ++p) {
        for (std::size_t s = 0; s < m; ++s) {
            Emit(static_cast<int>(s), n - 1 - p, raw + p * m + s, 1, out);
        }
    }
}

// Sorts the groups into segments that a kernel can run through with fixed destinations. Within one
// run the distance from q to its output place is constant (r.to - r.from), so neighbouring groups
// inside the same runs get equal at values and merge.
std::vector<CLineConverter::Segment> CLineConverter::Plan(std::size_t group) const
{
    std::vector<Segment> plan;
    const std::size_t n = m_positions;
    const std::size_t groups = group == 0 ? 0 : n / group;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t q0 = n - g * group - group;
        Segment seg{g, g + 1, {}, {}};
        for (std::size_t s = 0; s < 6; ++s) {
            seg.at[s] = kSink;
            if (s >= static_cast<std::size_t>(m_streams))
                continue;
            std::vector<Piece> pieces;
            for (const Run& r : m_runs[s]) {
                const std::size_t begin = std::max(q0, r.from), end = std::min(q0 + group, r.from + r.length);
                if (begin < end)
                    pieces.push_back({s, begin - q0, end - begin, r.to + (begin - r.from)});
            }
            // A stream whose group lies within a single run is stored directly. One cut by a run's
            // edge goes to the sink and is copied in pieces; one with no run here ends in the sink
            // alone.
            if (pieces.size() == 1 && pieces[0].length == group)
                seg.at[s] = static_cast<std::ptrdiff_t>(pieces[0].to) - static_cast<std::ptrdiff_t>(q0);
            else
                seg.pieces.insert(seg.pieces.end(), pieces.begin(), pieces.end());
        }
        // A group with pieces forms a segment of its own, because its pieces name places valid for
        // that group only. The kernels depend on this: when CopyPieces runs, their buffer r holds
        // just the last group of the segment.
        Segment* last = plan.empty() ? nullptr : &plan.back();
        if (last != nullptr && seg.pieces.empty() && last->pieces.empty() && last->at == seg.at)
            last->last = seg.last;
        else
            plan.push_back(std::move(seg));
    }
    return plan;
}

// Gives bases to which the kernels add q0. Since at can be negative, a base is not a writable
// place by itself.
void CLineConverter::Destinations(const Segment& seg, std::uint8_t* out, std::uint8_t* (&to)[6])
{
    for (std::size_t k = 0; k < 6; ++k)
        to[k] = seg.at[k] == kSink ? m_sink.data() : out + seg.at[k];
}

void CLineConverter::CopyPieces(const Segment& seg, const std::uint8_t* streams, std::size_t group, std::uint8_t* out)
{
    for (const Piece& piece : seg.pieces)
        std::memcpy(out + piece.to, streams + piece.stream * group + piece.begin, piece.length);
}

#ifdef KORVO_LINE_SSSE3
// Needs a processor with AVX2 and a plan built with the same group size. The segments follow each
// other without holes from position 0, so the result is the number of positions converted, a
// multiple of group.
__attribute__((target("avx2"))) std::size_t CLineConverter::ConvertGroupsAvx2(const std::uint8_t* raw,
                                                                              std::uint8_t* out)
{
    const Masks& masks = ShuffleMasks();
    const std::size_t m = static_cast<std::size_t>(m_streams);
    const std::size_t n = m_positions;
    const std::size_t group = m == 6 ? 16 : 32;
    alignas(32) std::uint8_t r[96]; // the streams of a group across a run's edge, `group` bytes each
    // The masks where the loops keep them.
    __m256i mask[3][3];
    for (int j = 0; j < 3; ++j)
        for (int v = 0; v < 3; ++v)
            mask[j][v] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(m == 6 ? masks.six[j][v] : masks.three[j][v])));
    std::size_t done = 0;
    for (const Segment& seg : m_planAvx2) {
        std::uint8_t* to[6];
        Destinations(seg, out, to);
        for (std::size_t g = seg.first; g < seg.last; ++g) {
            const std::size_t p = g * group;
            // Raw order runs against q: with n = 40 and group 16, the first group fills q 24 to 39
            // and the second q 8 to 23.
            const std::size_t q0 = n - p - group;
            const std::uint8_t* src = raw + p * m;
            // Positions p..p+group/2-1 in the low lanes, the rest in the high ones.
            const __m256i v0 = Load2(src, src + 48), v1 = Load2(src + 16, src + 64), v2 = Load2(src + 32, src + 80);
            for (std::size_t j = 0; j < 3; ++j) {
                __m256i x = _mm256_shuffle_epi8(v0, mask[j][0]);
                x = _mm256_or_si256(x, _mm256_shuffle_epi8(v1, mask[j][1]));
                x = _mm256_or_si256(x, _mm256_shuffle_epi8(v2, mask[j][2]));
                if (m == 6) {
                    // 64-bit quarters (low a, low b, high a, high b) to (high a, low a, high b,
                    // low b): each of the two streams' 16 bytes from its lowest q up.
                    x = _mm256_permute4x64_epi64(x, 0x72);
                } else {
                    // The high lane holds the later positions, which have the lower q, so the
                    // lanes are swapped to make the 32 bytes rise in q.
                    x = _mm256_permute2x128_si256(x, x, 0x01);
                }
                if (m == 6) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[2 * j] + q0), _mm256_castsi256_si128(x));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[2 * j + 1] + q0), _mm256_extracti128_si256(x, 1));
                } else {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to[j] + q0), x);
                }
                if (!seg.pieces.empty())
                    _mm256_store_si256(reinterpret_cast<__m256i*>(r + 32 * j), x);
            }
        }
        CopyPieces(seg, r, group, out);
        done = seg.last * group;
    }
    return done;
}
#endif

#ifdef KORVO_LINE_SSSE3
// Takes the same course as the AVX2 kernel with half its group: a single 48-byte block has no
// lanes to reorder, and the masks alone already put each stream in rising q.
__attribute__((target("ssse3"))) std::size_t CLineConverter::ConvertGroupsSsse3(const std::uint8_t* raw,
                                                                                std::uint8_t* out)
{
    const Masks& masks = ShuffleMasks();
    const std::size_t m = static_cast<std::size_t>(m_streams);
    const std::size_t n = m_positions;
    const std::size_t group = m == 6 ? 8 : 16;
    alignas(16) std::uint8_t r[48]; // the streams of a group across a run's edge, `group` bytes each
    std::size_t done = 0;
    for (const Segment& seg : m_planSsse3) {
        std::uint8_t* to[6];
        Destinations(seg, out, to);
        for (std::size_t g = seg.first; g < seg.last; ++g) {
            const std::size_t p = g * group;
            const std::size_t q0 = n - p - group;
            const std::uint8_t* src = raw + p * m;
            const __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32))};
            for (std::size_t j = 0; j < 3; ++j) {
                const __m128i x = Gather(v, m == 6 ? masks.six[j] : masks.three[j]);
                if (m == 6) {
                    // Stores 8 bytes per stream. A 16-byte store would also cover the next 8
                    // places upwards, which the previous group has already written when both lie
                    // in one run.
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(to[2 * j] + q0), x);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(to[2 * j + 1] + q0), _mm_unpackhi_epi64(x, x));
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[j] + q0), x);
                }
                if (!seg.pieces.empty())
                    _mm_store_si128(reinterpret_cast<__m128i*>(r + 16 * j), x);
            }
        }
        CopyPieces(seg, r, group, out);
        done = seg.last * group;
    }
    return done;
}
#endif

void CLineConverter::ConvertLine(const std::uint8_t* raw, std::uint8_t* out)
{
    for (int plane = 0; plane < m_planes; ++plane) {
        const std::size_t at = static_cast<std::size_t>(plane) * m_planeBytes;
        ConvertPlane(raw + at, out + at);
    }
}

// Here raw plays the part of the carry: its whole lines are converted, and on success it keeps
// only the bytes of an incomplete last line.
std::unique_ptr<CMessageImage> CLineConverter::Convert(CByteArray& raw)
{
    CByteArray none;
    return Convert(raw, none);
}

// Treats carry and block as one byte sequence. With 100-byte lines, 30 carried bytes and a block
// of 250 give 2 lines: the first takes 70 bytes of the block, the second the next 100, and the
// last 80 become the new carry. When no strip can be made, null is returned with carry unchanged
// and nothing of block taken up.
std::unique_ptr<CMessageImage> CLineConverter::Convert(CByteArray& carry, const CByteArray& block,
                                                       std::unique_ptr<CMessageImage> reuse)
{
    const std::size_t b = m_bytesPerLine;
    const std::size_t total = carry.GetSize() + block.GetSize();
    const std::size_t lines = b == 0 ? 0 : total / b;
    auto strip = NewStrip(lines, std::move(reuse));
    if (!strip) {
        return nullptr;
    }
    std::size_t line = 0;
    std::size_t used = 0;  // bytes of block converted
    std::vector<std::uint8_t> rest;  // the carried bytes of an incomplete line not yet completed
    if (!carry.IsEmpty()) {
        const std::size_t carried = b == 0 ? 0 : carry.GetSize() / b;
        for (; line < carried; ++line) {
            ConvertLine(carry.GetData() + line * b, strip->GetLine(static_cast<std::int32_t>(line)));
        }
        const std::size_t part = carry.GetSize() - carried * b;
        // line < lines means that carry and block together complete this line, so block has at
        // least b - part bytes. Otherwise used stays 0 and the whole block is appended to rest
        // below.
        if (part > 0 && line < lines) {
            // The line that starts in the carried bytes, completed from the block's start.
            std::vector<std::uint8_t> joined(carry.GetData() + carried * b, carry.GetData() + carry.GetSize());
            used = b - part;
            joined.insert(joined.end(), block.GetData(), block.GetData() + used);
            ConvertLine(joined.data(), strip->GetLine(static_cast<std::int32_t>(line)));
            ++line;
        } else if (part > 0) {
            rest.assign(carry.GetData() + carried * b, carry.GetData() + carry.GetSize());
        }
    }
    for (; line < lines; ++line, used += b) {
        ConvertLine(block.GetData() + used, strip->GetLine(static_cast<std::int32_t>(line)));
    }
    // What is left of an incomplete line is carried to the next block.
    rest.insert(rest.end(), block.GetData() + used, block.GetData() + block.GetSize());
    // Replaced only at the end, because the conversions above read from the memory of carry.
    carry.Bytes() = std::move(rest);
    return strip;
}

} // namespace linetopixel

// Works out runs and plans anew on each call, and leaves an incomplete last line in raw.
std::unique_ptr<CMessageImage> LineToPixel(CByteArray& raw, const tagSETTING& settings, int sensorLayout)
{
    linetopixel::CLineConverter converter(settings, sensorLayout);
    return converter.Convert(raw);
}
