/*
 * Packs a sense code into the 14 bytes a host fetches, and hands a stored failure out once; later
 * fetches get the no-sense block until the next Set.
 */
#include "vscanner/SenseData.h"

namespace vscanner {

SenseBytes FormatSense(const SenseCode& code, std::uint32_t information, bool ili)
{
    SenseBytes s{};
    s[0] = 0x70;
    // The key keeps to the low four bits so that ILI can share the byte: key 3 with ILI gives 23h.
    s[2] = static_cast<std::uint8_t>((code.key & 0x0F) | (ili ? 0x20 : 0x00));
    s[3] = static_cast<std::uint8_t>(information >> 24);
    s[4] = static_cast<std::uint8_t>(information >> 16);
    s[5] = static_cast<std::uint8_t>(information >> 8);
    s[6] = static_cast<std::uint8_t>(information);
    s[7] = 6;
    s[12] = code.asc;
    s[13] = code.ascq;
    return s;
}

SenseBytes CSenseData::Take()
{
    if (!m_hasPending) {
        return FormatSense(sense::kNone);
    }
    m_hasPending = false;
    return m_pending;
}

} // namespace vscanner
