#include "pipeline/Packed12.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The vector form reads 16-byte words as four little-endian 32-bit lanes; other hosts and
// compilers without vector types sum everything on the scalar path.
#if defined(__GNUC__)
constexpr bool kVectors = std::endian::native == std::endian::little;
#else
constexpr bool kVectors = false;
#endif

constexpr std::size_t kChunkSamples = 32; // four groups of eight samples
constexpr std::size_t kChunkBytes = 48;   // their packed bytes
constexpr std::size_t kChunkReach = 52;   // the last group's 16-byte load reads 4 bytes more
constexpr std::size_t kBatchLines = 4;    // lines summed in registers before memory

#if defined(__GNUC__)
using V4 = std::uint32_t __attribute__((vector_size(16)));

V4 Load(const std::uint8_t* p)
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Adds the 32 samples of one chunk to s: s[m] lane k gets sample 8k + m. Each group of eight
// samples is three 32-bit words; a 4x4 transpose of the groups' loads puts word j of every
// group into one vector, so each sample is the same shift and mask in every lane.
inline void AddChunk(const std::uint8_t* p, V4 (&s)[8])
{
    const V4 g0 = Load(p), g1 = Load(p + 12), g2 = Load(p + 24), g3 = Load(p + 36);
    const V4 lo01 = __builtin_shufflevector(g0, g1, 0, 4, 1, 5);
    const V4 lo23 = __builtin_shufflevector(g2, g3, 0, 4, 1, 5);
    const V4 hi01 = __builtin_shufflevector(g0, g1, 2, 6, 3, 7);
    const V4 hi23 = __builtin_shufflevector(g2, g3, 2, 6, 3, 7);
    const V4 w0 = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
    const V4 w1 = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    const V4 w2 = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
    s[0] += w0 & 0xFFF;
    s[1] += (w0 >> 12) & 0xFFF;
    s[2] += (w0 >> 24) | ((w1 & 0xF) << 8);
    s[3] += (w1 >> 4) & 0xFFF;
    s[4] += (w1 >> 16) & 0xFFF;
    s[5] += (w1 >> 28) | ((w2 & 0xFF) << 4);
    s[6] += (w2 >> 8) & 0xFFF;
    s[7] += w2 >> 20;
}

template <std::size_t Lines>
void AddChunkLines(const std::uint8_t* data, std::size_t stride, std::size_t chunks, std::uint32_t* sums)
{
    for (std::size_t c = 0; c < chunks; ++c) {
        V4 s[8] = {};
        for (std::size_t l = 0; l < Lines; ++l)
            AddChunk(data + l * stride + c * kChunkBytes, s);
        std::uint32_t* out = sums + c * kChunkSamples;
        for (std::size_t m = 0; m < 8; ++m) {
            V4 v = Load(reinterpret_cast<const std::uint8_t*>(out + 4 * m));
            v += s[m];
            std::memcpy(out + 4 * m, &v, sizeof v);
        }
    }
}
#endif

} // namespace

void Expand12To16Bit(const std::uint8_t* packed, std::size_t samples, std::uint16_t* out)
{
    std::size_t i = 0;
    for (; i + 1 < samples; i += 2, packed += 3) {
        out[i] = static_cast<std::uint16_t>(packed[0] | ((packed[1] & 0x0F) << 8));
        out[i + 1] = static_cast<std::uint16_t>((packed[1] >> 4) | (packed[2] << 4));
    }
    if (i < samples)
        out[i] = static_cast<std::uint16_t>(packed[0] | ((packed[1] & 0x0F) << 8));
}

CPacked12Sums::CPacked12Sums(std::size_t samples) : m_samples(samples), m_sums(samples, 0u)
{
    const std::size_t bytes = Packed12Bytes(samples);
    const std::size_t byBytes = bytes >= kChunkReach ? (bytes - kChunkReach) / kChunkBytes + 1 : 0;
    m_chunks = kVectors ? std::min(samples / kChunkSamples, byBytes) : 0;
    m_tail.resize(samples - m_chunks * kChunkSamples);
}

void CPacked12Sums::AddLines(const std::uint8_t* data, std::size_t stride, std::size_t lines)
{
    AddChunks(data, stride, lines);
    if (!m_tail.empty())
        for (std::size_t l = 0; l < lines; ++l)
            AddTail(data + l * stride);
    m_lines += lines;
}

void CPacked12Sums::AddChunks([[maybe_unused]] const std::uint8_t* data, [[maybe_unused]] std::size_t stride,
                              [[maybe_unused]] std::size_t lines)
{
#if defined(__GNUC__)
    if (m_chunks == 0)
        return;
    std::size_t l = 0;
    for (; l + kBatchLines <= lines; l += kBatchLines)
        AddChunkLines<kBatchLines>(data + l * stride, stride, m_chunks, m_sums.data());
    for (; l < lines; ++l)
        AddChunkLines<1>(data + l * stride, stride, m_chunks, m_sums.data());
#endif
}

void CPacked12Sums::AddTail(const std::uint8_t* line)
{
    const std::size_t first = m_chunks * kChunkSamples;
    // The tail starts on an even sample, so on a byte boundary.
    Expand12To16Bit(line + first / 2 * 3, m_tail.size(), m_tail.data());
    std::uint32_t* sums = m_sums.data() + first;
    for (std::size_t i = 0; i < m_tail.size(); ++i)
        sums[i] += m_tail[i];
}

void CPacked12Sums::Sums(std::uint32_t* out) const
{
    for (std::size_t c = 0; c < m_chunks; ++c)
        for (std::size_t m = 0; m < 8; ++m)
            for (std::size_t k = 0; k < 4; ++k)
                out[c * kChunkSamples + 8 * k + m] = m_sums[c * kChunkSamples + 4 * m + k];
    const std::size_t first = m_chunks * kChunkSamples;
    std::copy(m_sums.begin() + static_cast<std::ptrdiff_t>(first), m_sums.end(), out + first);
}
