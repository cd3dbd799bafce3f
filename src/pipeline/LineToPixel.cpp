#include "pipeline/LineToPixel.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVO_LINE_SSSE3 1
#endif

namespace linetopixel {

namespace {

// Stream s of a line's chip positions, reversed: out[s * n + (n - 1 - p)] = raw[p * m + s].
void DeinterleaveScalar(const std::uint8_t* raw, std::size_t m, std::size_t n, std::size_t from, std::uint8_t* out)
{
    for (std::size_t p = from; p < n; ++p) {
        const std::uint8_t* src = raw + p * m;
        const std::size_t q = n - 1 - p;
        for (std::size_t s = 0; s < m; ++s) {
            out[s * n + q] = src[s];
        }
    }
}

#ifdef KORVO_LINE_SSSE3
// Shuffle masks: for stream s and input vector v (bytes 16v..16v+15 of a 48-byte group),
// which byte of v lands at each output place, or 80h for none.
struct Masks {
    alignas(16) std::uint8_t six[6][3][16];
    alignas(16) std::uint8_t three[3][3][16];
    Masks()
    {
        for (int s = 0; s < 6; ++s) {
            for (int v = 0; v < 3; ++v) {
                for (int k = 0; k < 16; ++k) {
                    // 8 positions per group: output place k (< 8) takes position 7 - k.
                    const int at = 6 * (7 - k) + s;
                    six[s][v][k] = k < 8 && at >= 16 * v && at < 16 * v + 16 ? static_cast<std::uint8_t>(at - 16 * v) : 0x80;
                }
            }
        }
        for (int s = 0; s < 3; ++s) {
            for (int v = 0; v < 3; ++v) {
                for (int k = 0; k < 16; ++k) {
                    const int at = 3 * (15 - k) + s;
                    three[s][v][k] = at >= 16 * v && at < 16 * v + 16 ? static_cast<std::uint8_t>(at - 16 * v) : 0x80;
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

__attribute__((target("ssse3"))) std::size_t DeinterleaveSsse3(const std::uint8_t* raw, std::size_t m, std::size_t n,
                                                                std::uint8_t* out)
{
    const Masks& masks = ShuffleMasks();
    const std::size_t group = m == 6 ? 8 : 16;  // positions per 48 raw bytes
    std::size_t p = 0;
    for (; p + group <= n; p += group) {
        const std::uint8_t* src = raw + p * m;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const std::size_t q = n - p - group;
        for (std::size_t s = 0; s < m; ++s) {
            const auto& mask = m == 6 ? masks.six[s] : masks.three[s];
            __m128i r = _mm_shuffle_epi8(v0, _mm_load_si128(reinterpret_cast<const __m128i*>(mask[0])));
            r = _mm_or_si128(r, _mm_shuffle_epi8(v1, _mm_load_si128(reinterpret_cast<const __m128i*>(mask[1]))));
            r = _mm_or_si128(r, _mm_shuffle_epi8(v2, _mm_load_si128(reinterpret_cast<const __m128i*>(mask[2]))));
            std::uint8_t* dst = out + s * n + q;
            if (m == 6) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), r);
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), r);
            }
        }
    }
    return p;
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

void Deinterleave(const std::uint8_t* raw, std::size_t m, std::size_t n, std::uint8_t* out)
{
    std::size_t done = 0;
#ifdef KORVO_LINE_SSSE3
    if ((m == 6 || m == 3) && HasSsse3()) {
        done = DeinterleaveSsse3(raw, m, n, out);
    }
#endif
    DeinterleaveScalar(raw, m, n, done, out);
}

std::size_t Halved(int length, int dpi) { return static_cast<std::size_t>(dpi == 300 ? length / 2 : length); }

} // namespace

const std::array<ChipRuns, 6>& TableFor(int sensorLayout) { return sensorLayout == 2 ? kLayoutB : kLayoutA; }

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
    std::size_t frontWidth = 0;
    for (const ChipRuns& c : table) {
        if (c.side == "front") {
            frontWidth += Halved(c.firstLength, dpi) + Halved(c.secondLength, dpi);
        }
    }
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
                const struct {
                    bool active;
                    std::size_t begin, end;
                } runs[2] = {{c.secondActive, first, first + second}, {c.firstActive, 0, first}};
                for (const auto& r : runs) {
                    const std::size_t begin = std::min(r.begin, n), end = std::min(r.end, n);
                    if (!r.active || end <= begin) {
                        continue;
                    }
                    std::size_t length = end - begin;
                    // Samples that would land past the plane-line are not written.
                    if (to < m_planeBytes) {
                        const std::size_t fits = std::min(length, m_planeBytes - to);
                        m_copies.push_back({streamOf[static_cast<std::size_t>(c.order)], n - end, fits, to});
                    }
                    to += length;
                }
            }
        }
    }
    m_streamBytes.assign(static_cast<std::size_t>(m_streams) * n, 0);
}

std::unique_ptr<CMessageImage> CLineConverter::NewStrip(std::size_t lines) const
{
    auto strip = std::make_unique<CMessageImage>();
    const std::int32_t width = (m_settings.duplex != 0 ? 2 : 1) * m_settings.width;
    if (!strip->Create(width, static_cast<std::int32_t>(m_bytesPerLine), static_cast<std::int32_t>(lines),
                       m_settings.bitsPerSample, m_settings.channels, 1)) {
        return nullptr;
    }
    strip->SetResolution(m_settings.xResolution, m_settings.yResolution);
    return strip;
}

void CLineConverter::Deinterleave(const std::uint8_t* raw)
{
    linetopixel::Deinterleave(raw, static_cast<std::size_t>(m_streams), m_positions, m_streamBytes.data());
}

void CLineConverter::ConvertLine(const std::uint8_t* raw, std::uint8_t* out)
{
    for (int plane = 0; plane < m_planes; ++plane) {
        const std::size_t at = static_cast<std::size_t>(plane) * m_planeBytes;
        Deinterleave(raw + at);
        for (const Copy& c : m_copies) {
            std::memcpy(out + at + c.to, m_streamBytes.data() + static_cast<std::size_t>(c.stream) * m_positions + c.from,
                        c.length);
        }
    }
}

std::unique_ptr<CMessageImage> CLineConverter::Convert(CByteArray& raw)
{
    CByteArray none;
    return Convert(raw, none);
}

std::unique_ptr<CMessageImage> CLineConverter::Convert(CByteArray& carry, const CByteArray& block)
{
    const std::size_t b = m_bytesPerLine;
    const std::size_t total = carry.GetSize() + block.GetSize();
    const std::size_t lines = b == 0 ? 0 : total / b;
    auto strip = NewStrip(lines);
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
    carry.Bytes() = std::move(rest);
    return strip;
}

} // namespace linetopixel

std::unique_ptr<CMessageImage> LineToPixel(CByteArray& raw, const tagSETTING& settings, int sensorLayout)
{
    linetopixel::CLineConverter converter(settings, sensorLayout);
    return converter.Convert(raw);
}
