#pragma once

#include "cdb/MessageLong.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Everything the tool tells the scanner about a scan, as host-order integers. The record is
// never sent as it stands: the command pages are built from it field by field, big-endian.
// Its layout is fixed (596 bytes, checked below); the unused bytes are named reserved*
// fields so that the record has no hidden padding and copies keep every byte.
struct tagSETTING {
    std::uint16_t size;
    std::uint16_t reserved2;
    std::int32_t scanMode; // 0 normal; 253-255 and 509-511 are the measurement modes
    std::int32_t duplex;
    std::int32_t scanOptionFlag;
    std::uint16_t xResolution;
    std::uint16_t yResolution;
    std::int32_t left;
    std::int32_t top;
    std::int32_t width; // pixels of one side
    std::int32_t bytesPerLine;
    std::int32_t length;
    std::uint16_t bitsPerSample;
    std::uint16_t channels;
    std::int32_t composition; // 2 gray, 5 colour
    std::int32_t reserved48[2];
    std::uint8_t filterCode;
    std::uint8_t reserved57[3];
    std::int32_t windowOption;
    std::int32_t addModeFlag;
    char imprinterText[64];
    std::int32_t imprinterFlag;
    std::uint16_t imprinterPosition;
    std::uint16_t reserved138;
    std::int32_t imprinterMode;
    std::uint8_t scanSource; // 10h feeder, 20h flatbed
    std::uint8_t reserved145;
    std::uint16_t baseXResolution;
    std::uint16_t baseYResolution;
    std::uint16_t reserved150;
    std::int32_t maxWidth;  // pixels at the base resolution
    std::int32_t maxLength; // lines at the base resolution
    std::uint8_t deviceCaps;
    std::uint8_t reserved161;
    std::uint16_t modeParameter;
    // Front-end gain and offset blocks, indexed by the kGain* constants: bytes 0-2 the
    // channels 1-3, 3-5 front red/green/blue, 6-8 back red/green/blue.
    std::uint8_t gain[8][9];
    std::uint8_t offset[8][9];
    std::int32_t colorMode;
    // Light-source blocks, indexed by the kLed* constants: [block][side][value], side 0
    // front, 1 back; values 0-5 the LEDs (red, green, blue, then a second red, green, blue),
    // value 6 the LED array value of which only the low byte is used.
    std::uint16_t led[9][2][7];
    // [0],[1] dropout colour per side (0 none, 1 red, 2 green, 3 blue); [2],[3] red
    // emphasis; [4],[5] emboss.
    std::uint8_t filter[6];
    std::uint8_t reserved570[18];
    std::int32_t outputSecond;
    std::int32_t outputThird;
};

static_assert(sizeof(tagSETTING) == 596);
static_assert(std::has_unique_object_representations_v<tagSETTING>, "no hidden padding");
static_assert(offsetof(tagSETTING, size) == 0);
static_assert(offsetof(tagSETTING, scanMode) == 4);
static_assert(offsetof(tagSETTING, duplex) == 8);
static_assert(offsetof(tagSETTING, scanOptionFlag) == 12);
static_assert(offsetof(tagSETTING, xResolution) == 16);
static_assert(offsetof(tagSETTING, yResolution) == 18);
static_assert(offsetof(tagSETTING, left) == 20);
static_assert(offsetof(tagSETTING, top) == 24);
static_assert(offsetof(tagSETTING, width) == 28);
static_assert(offsetof(tagSETTING, bytesPerLine) == 32);
static_assert(offsetof(tagSETTING, length) == 36);
static_assert(offsetof(tagSETTING, bitsPerSample) == 40);
static_assert(offsetof(tagSETTING, channels) == 42);
static_assert(offsetof(tagSETTING, composition) == 44);
static_assert(offsetof(tagSETTING, reserved48) == 48);
static_assert(offsetof(tagSETTING, filterCode) == 56);
static_assert(offsetof(tagSETTING, windowOption) == 60);
static_assert(offsetof(tagSETTING, addModeFlag) == 64);
static_assert(offsetof(tagSETTING, imprinterText) == 68);
static_assert(offsetof(tagSETTING, imprinterFlag) == 132);
static_assert(offsetof(tagSETTING, imprinterPosition) == 136);
static_assert(offsetof(tagSETTING, imprinterMode) == 140);
static_assert(offsetof(tagSETTING, scanSource) == 144);
static_assert(offsetof(tagSETTING, baseXResolution) == 146);
static_assert(offsetof(tagSETTING, baseYResolution) == 148);
static_assert(offsetof(tagSETTING, maxWidth) == 152);
static_assert(offsetof(tagSETTING, maxLength) == 156);
static_assert(offsetof(tagSETTING, deviceCaps) == 160);
static_assert(offsetof(tagSETTING, modeParameter) == 162);
static_assert(offsetof(tagSETTING, gain) == 164);
static_assert(offsetof(tagSETTING, offset) == 236);
static_assert(offsetof(tagSETTING, colorMode) == 308);
static_assert(offsetof(tagSETTING, led) == 312);
static_assert(offsetof(tagSETTING, filter) == 564);
static_assert(offsetof(tagSETTING, outputSecond) == 588);
static_assert(offsetof(tagSETTING, outputThird) == 592);

// The setting record with the operations that change many fields at once.
class CSetting : public tagSETTING {
public:
    static constexpr std::uint16_t kRecordSize = sizeof(tagSETTING);

    // Gain and offset block indices.
    static constexpr int kGainCurrent = 0, kGainColor = 1, kGainGray = 2, kGainRedDropout = 3,
                         kGainGreenDropout = 4, kGainBlueDropout = 5, kGainRedEmphasis = 6, kGainEmboss = 7;
    // Light-source block indices (note: colour and current are the other way round).
    static constexpr int kLedColor = 0, kLedCurrent = 1, kLedGray = 2, kLedSpare = 3, kLedRedDropout = 4,
                         kLedGreenDropout = 5, kLedBlueDropout = 6, kLedRedEmphasis = 7, kLedEmboss = 8;
    static constexpr int kLedArray = 6; // the LED array value within a side

    // Colour mode codes of SetColorMode.
    static constexpr std::int32_t kColorFull = 0, kColorRedOnly = 1, kColorGreenOnly = 2, kColorBlueOnly = 4,
                                  kColorRedEmphasis = 6, kColorPlain = 7, kColorEmboss = 23,
                                  kGrayRedDropout = 0x4001, kGrayGreenDropout = 0x4002,
                                  kGrayBlueDropout = 0x4004, kGrayRedEmphasis = 0x4006, kGray = 0x4007,
                                  kGrayEmboss = 0x4017;

    // Zero-filled, the size field too.
    CSetting();
    // A copy of the other's record; a scanner object is a CSetting, so this also copies the
    // scanner's current record.
    CSetting(const CSetting& other);
    CSetting& operator=(const CSetting& other);
    virtual ~CSetting() = default;

    tagSETTING& Record() { return *this; }
    const tagSETTING& Record() const { return *this; }

    // Full width in pixels at the current horizontal resolution; the scanner model overrides it.
    virtual std::int32_t GetFullWidth() const { return FullWidth(); }
    // xResolution x maxWidth / baseXResolution and the same for the length; 0 while the base
    // resolution is unknown (0).
    std::int32_t FullWidth() const;
    std::int32_t FullLength() const;

    // Stores the message's value in the field its identifier names (see Setting.cpp);
    // identifiers that name no field change nothing.
    void ApplySetting(const CMessageLong& message) { ApplySetting(message.GetId(), message.GetValue()); }
    void ApplySetting(std::int32_t id, std::int32_t value);

    // Selects the gains, LED values and filter bytes of a colour mode. An unknown code throws
    // a CCmdError ("Software error") after the colour gains and LED values were copied into
    // the current blocks.
    void SetColorMode(std::int32_t code);

    // 2 when outputSecond is set, else 3 when outputThird is set, else 1.
    int GetOutputSelection() const;

    // For i = 0..5: LED value i of the current block's side (0 front, 1 back) is kept when
    // mask[i] is non-zero, otherwise set to 0. The LED array value is not touched.
    void ApplyLEDMask(int side, const std::uint16_t mask[6]);
};
