/*
 * Changes the setting record in two ways: ApplySetting stores one value under a numeric
 * identifier, and SetColorMode loads the current gains, LED values and filter bytes of a whole
 * colour mode. SetColorMode replaces those current values, so individual changes to them must come
 * after it. The automatic sizes and positions in ApplySetting are worked out from the fields as
 * they stand at the call, so resolutions must be set before sizes, and sizes before positions.
 */
#include "Scanner/Setting.h"

#include "link/CmdError.h"

#include <cstring>

namespace {

// Keeps the low 8 bits: 300 becomes 44 and -1 becomes 255. Low16 does the same with 16 bits, so -1
// becomes 65535.
std::uint8_t Low8(std::int32_t v) { return static_cast<std::uint8_t>(v); }
std::uint16_t Low16(std::int32_t v) { return static_cast<std::uint16_t>(v); }

// a x b / c in 64 bits, so that a large maximum at a high resolution cannot overflow; a
// base resolution not yet read from the scanner (0) gives 0 rather than a division by zero.
std::int32_t Scale(std::int64_t a, std::int64_t b, std::int64_t c)
{
    // Multiplying first keeps the fraction until the end: 300 x 5100 / 600 gives 2550, whereas 300
    // / 600 taken first would give 0.
    return c == 0 ? 0 : static_cast<std::int32_t>(a * b / c);
}

} // namespace

// The braces zero the plain record; without them its fields would start with indeterminate values.
CSetting::CSetting() : tagSETTING{} {}

CSetting::CSetting(const CSetting& other) : tagSETTING(other) {}

CSetting& CSetting::operator=(const CSetting& other)
{
    tagSETTING::operator=(other);
    return *this;
}

std::int32_t CSetting::FullWidth() const { return Scale(xResolution, maxWidth, baseXResolution); }

std::int32_t CSetting::FullLength() const { return Scale(yResolution, maxLength, baseYResolution); }

void CSetting::ApplySetting(std::int32_t id, std::int32_t value)
{
    auto& front = led[kLedCurrent][0];
    auto& back = led[kLedCurrent][1];
    switch (id) {
    case 1: duplex = value; break;
    case 2: xResolution = Low16(value); break;
    case 3: yResolution = Low16(value); break;
    // Any negative width means the full width; 0 is stored as given. The length in case 5 follows
    // the same rule.
    case 4: width = value < 0 ? FullWidth() : value; break;
    case 5: length = value < 0 ? FullLength() : value; break;
    // Only -1 centres the window; other negative values are stored as positions. With a full width
    // of 2550 and a width of 2000, left becomes 275.
    case 6: left = value == -1 ? (FullWidth() - width) / 2 : value; break;
    case 7: top = value == -1 ? (FullLength() - length) / 2 : value; break;
    case 8: bitsPerSample = Low16(value); break;
    case 9: channels = Low16(value); break;
    case 10: bytesPerLine = value; break;
    case 11: scanMode = value; break;
    case 12: modeParameter = Low16(value); break;
    case 13:
    case 17: {
        // Every block but the colour block, which keeps the adjusted colour values.
        auto& blocks = id == 13 ? offset : gain;
        // Block 0 is included, so the current values change at once together with the stored
        // blocks of the other modes.
        for (int b = 0; b < 8; ++b)
            if (b != kGainColor)
                std::memset(blocks[b], Low8(value), sizeof blocks[b]);
        break;
    }
    // The identifiers do not run in channel order: 16 sets byte 1 and 15 sets byte 2, and for the
    // gains 20 and 19 do the same.
    case 14: offset[kGainCurrent][0] = Low8(value); break;
    case 16: offset[kGainCurrent][1] = Low8(value); break;
    case 15: offset[kGainCurrent][2] = Low8(value); break;
    case 18: gain[kGainCurrent][0] = Low8(value); break;
    case 20: gain[kGainCurrent][1] = Low8(value); break;
    case 19: gain[kGainCurrent][2] = Low8(value); break;
    case 21:
    case 22: {
        auto& side = id == 21 ? front : back;
        side[0] = side[1] = side[2] = Low16(value);
        break;
    }
    // Odd identifiers address the front and even ones the back, two apart per LED: 29 gives (29 -
    // 23) / 2 = 3, the front's second red, and 30 the same LED on the back.
    case 23: case 25: case 27: case 29: case 31: case 33: front[(id - 23) / 2] = Low16(value); break;
    case 24: case 26: case 28: case 30: case 32: case 34: back[(id - 24) / 2] = Low16(value); break;
    case 35: front[kLedArray] = Low8(value); break;
    case 36: back[kLedArray] = Low8(value); break;
    case 37:
    case 38: {
        auto& side = id == 37 ? front : back;
        side[1] = side[2] = Low8(value);
        break;
    }
    // The first identifier of each group of three sets both sides, the next two the front or the
    // back alone.
    case 39: filter[0] = filter[1] = Low8(value); break;
    case 40: filter[0] = Low8(value); break;
    case 41: filter[1] = Low8(value); break;
    case 42: filter[2] = filter[3] = Low8(value); break;
    case 43: filter[2] = Low8(value); break;
    case 44: filter[3] = Low8(value); break;
    case 45: filter[4] = filter[5] = Low8(value); break;
    case 46: filter[4] = Low8(value); break;
    case 47: filter[5] = Low8(value); break;
    // Value 1 clears both flags, while 2 and 3 each set their own and leave the other as it is.
    case 53:
        if (value == 1)
            outputSecond = outputThird = 0;
        else if (value == 2)
            outputSecond = 1;
        else if (value == 3)
            outputThird = 1;
        break;
    default: break; // 48-52 and unknown identifiers name no field
    }
}

void CSetting::SetColorMode(std::int32_t code)
{
    // Starting from the stored colour values undoes the previous mode's mask. Without this copy,
    // going from red only to green only would find green already at 0 and leave all six LEDs dark.
    std::memcpy(led[kLedCurrent], led[kLedColor], sizeof led[kLedCurrent]);
    std::memcpy(gain[kGainCurrent], gain[kGainColor], sizeof gain[kGainCurrent]);

    struct Mode {
        std::int32_t code;
        int gainBlock;          // copied into the current gains after the colour block
        bool ledsOff;           // all seven values of both sides to 0
        std::uint16_t mask[6];  // LED values kept (ApplyLEDMask) when the LEDs stay on
        std::uint8_t filter[6];
    };
    static constexpr Mode kModes[] = {
        {kColorFull, kGainColor, false, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        {kColorRedOnly, kGainColor, false, {1, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {kColorGreenOnly, kGainColor, false, {0, 1, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}},
        {kColorBlueOnly, kGainColor, false, {0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 0}},
        {kColorRedEmphasis, kGainColor, false, {1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0}},
        {kColorPlain, kGainColor, false, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        {kColorEmboss, kGainColor, false, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1}},
        {kGrayRedDropout, kGainRedDropout, true, {}, {1, 1, 0, 0, 0, 0}},
        {kGrayGreenDropout, kGainGreenDropout, true, {}, {2, 2, 0, 0, 0, 0}},
        {kGrayBlueDropout, kGainBlueDropout, true, {}, {3, 3, 0, 0, 0, 0}},
        {kGrayRedEmphasis, kGainRedEmphasis, true, {}, {0, 0, 1, 1, 0, 0}},
        {kGray, kGainGray, true, {}, {0, 0, 0, 0, 0, 0}},
        {kGrayEmboss, kGainEmboss, true, {}, {0, 0, 0, 0, 1, 1}},
    };
    const Mode* mode = nullptr;
    for (const Mode& m : kModes)
        if (m.code == code)
            mode = &m;
    // At this point colorMode and the filter bytes still hold the previous mode's values.
    if (mode == nullptr)
        throw CCmdError("Software error");

    // For the colour modes this repeats the copy above; for the gray modes it replaces the colour
    // gains with their own block.
    std::memcpy(gain[kGainCurrent], gain[mode->gainBlock], sizeof gain[kGainCurrent]);
    if (mode->ledsOff) {
        // This clears the LED array value too, whereas the masks in the other branch leave it as
        // copied from the colour block.
        std::memset(led[kLedCurrent], 0, sizeof led[kLedCurrent]);
    } else {
        ApplyLEDMask(0, mode->mask);
        ApplyLEDMask(1, mode->mask);
    }
    std::memcpy(filter, mode->filter, sizeof filter);
    colorMode = code;
}

int CSetting::GetOutputSelection() const
{
    // The second output is tested first, so it wins when both flags are set.
    if (outputSecond != 0)
        return 2;
    if (outputThird != 0)
        return 3;
    return 1;
}

void CSetting::ApplyLEDMask(int side, const std::uint16_t mask[6])
{
    // Any side other than 0 is taken as the back, so the index stays within the two sides.
    auto& values = led[kLedCurrent][side == 0 ? 0 : 1];
    for (int i = 0; i < 6; ++i)
        if (mask[i] == 0)
            values[i] = 0;
}
