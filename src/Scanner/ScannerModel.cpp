/*
 * Derives model groups, part numbers, line sizes and error texts from values passed in. The
 * functions keep no state and send no commands, so they need no connection and no order of calls.
 */
#include "Scanner/ScannerModel.h"

#include "cdb/IdentityData.h"

#include <cstdio>

namespace scannermodel {

bool IsModelGroup1(const std::string& m)
{
    return m == "QF-7410A" || m == "QF-7010A" || IsModelGroup2(m);
}

bool IsModelGroup2(const std::string& m)
{
    return m == "QF-M850" || m == "QF-M840";
}

bool IsModelGroup3(const std::string& m)
{
    return m == "QF-740" || m == "QF-M845";
}

std::string BoardPartNumber(const std::string& inquiryText, const std::string& boardName)
{
    if (boardName == "MAIN")
        return "PK2-????";
    // Characters 8 to 23 are needed, that is a text of at least 24; with 23 or fewer the result is
    // empty.
    if (inquiryText.size() <= 23)
        return "";
    // Trimmed because the field has a fixed width of 16 while the comparison below is exact.
    const std::string product = identity::Trim(inquiryText.substr(8, 16));
    static const struct {
        const char* product;
        const char* part;
    } kParts[] = {{"QF-7410A", "PB7-2301"}, {"QF-7010A", "PB7-2302"}, {"QF-M845", "PB7-2303"},
                  {"QF-M850", "PB7-2304"},  {"QF-M840", "PB7-2305"}};
    for (const auto& p : kParts)
        if (product == p.product)
            return p.part;
    // Reached by products without a table row, such as "QF-740".
    return "PB7-????";
}

std::int32_t FullWidth(bool modelGroup2, int sensorLayout, std::uint16_t xResolution, std::int32_t maxWidth,
                       std::uint16_t baseXResolution)
{
    // Without a base resolution (not yet read from the scanner) there is no width.
    if (baseXResolution == 0)
        return 0;
    // Multiplied in 64 bits so the product cannot overflow. With xResolution 300, maxWidth 5104
    // and base 600, w is 2552; the result is then 2296, or 2512 with the narrow margin.
    const auto w = static_cast<std::int32_t>(static_cast<std::int64_t>(xResolution) * maxWidth / baseXResolution);
    const bool narrowMargin = modelGroup2 && sensorLayout == 2;
    if (xResolution == 300)
        return w - (narrowMargin ? 40 : 256);
    if (xResolution == 600)
        return w - (narrowMargin ? 80 : 512);
    return w;
}

std::int32_t BytesPerLine(std::uint16_t channels, bool duplex, std::uint16_t bitsPerSample, std::int32_t pixels)
{
    // Adding 15 rounds up to whole 16-bit units. One side of 5101 pixels at 12 bits is 61212 bits,
    // rounded to 61216, so 7652 bytes per channel.
    const std::int64_t bits = (duplex ? 2 : 1) * static_cast<std::int64_t>(bitsPerSample) * pixels + 15;
    return static_cast<std::int32_t>(channels * (bits / 16 * 16) / 8);
}

std::string DiagnosticText(std::uint32_t code)
{
    switch (code) {
    case 0: return "";
    case 0x0E20: return "Main Motor Error";
    case 0x0E30: return "Pickup Motor Error";
    case 0x0E35: return "FlatBet Motor Error";
    case 0x0E44: return "USS Non Response Error";
    // An unlisted code such as 0x0E21 comes out as "E21", without prefix or leading zero.
    default: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(code));
        return buf;
    }
    }
}

} // namespace scannermodel
