/*
 * Keeps a start tick and a sample count per bit, and reports a bit while it stays set past both
 * limits.
 */
#include "inspect/HoldDetector.h"

CHoldDetector::CHoldDetector(std::uint32_t holdMs, std::uint32_t sampleThreshold)
    : m_holdMs(holdMs), m_threshold(sampleThreshold)
{
}

std::uint32_t CHoldDetector::Update(std::uint32_t word, std::uint32_t t)
{
    std::lock_guard lk(m_lock);
    std::uint32_t detected = 0;
    for (unsigned i = 0; i < 32; ++i) {
        Bit& b = m_bits[i];
        const std::uint32_t mask = 1u << i;
        if (word & mask) {
            // The current sample is not yet counted: with a threshold of 3, the fifth set sample
            // in a row is the first that can report.
            if (b.firstSeen == 0)
                b.firstSeen = t;
            else if (t - b.firstSeen > m_holdMs && b.samples > m_threshold)
                detected |= mask;
            ++b.samples;
        } else {
            b.firstSeen = 0;
            b.samples = 0;
        }
    }
    return detected;
}
