/*
 * Moves light adjustment values between the gain, offset and LED tables and a flat page, and
 * writes them to the log. One table, kFields, drives both directions: Store and Load walk the same
 * rows, so a field's place and its table entry are stated once. The two are not exact inverses,
 * because some bytes are only read and LED array values are cut to a byte. MakeGrayCurrent and the
 * logging work on the tables, not on the page.
 */
#include "cdb/CDB_LightAdjMode.h"

#include "app/base/Log.h"

#include <algorithm>
#include <cstdio>

namespace {
const std::uint8_t kTemplate[CCDB_LightAdjMode::kSize] = {};

// Led16 takes a word of the page, the other kinds one byte. Led8ReadOnly is filled in by Load, but
// Store sends 0 in its place.
enum class Kind { Led16, Led8, Led8ReadOnly, Gain, Offset };

// One field of the page: its place, what it holds and which value of the tables.
struct Field {
    std::size_t pos;
    Kind kind;
    int m, s, i; // LED block, side, value; or front-end block and byte (s unused)
};

using namespace ledblock;

// LED rows use the ledblock names unqualified, front-end rows need feblock:: in front. Both end up
// as plain int indexes, so a mix-up would compile and address the wrong block. For gain and offset
// the last number is the byte within the block; in the gray block 0 is the front and 1 the back.
constexpr Field kFields[] = {
    {0, Kind::Led16, kGray, kFront, kRed},
    {2, Kind::Led16, kGray, kFront, kGreen},
    {4, Kind::Led16, kGray, kFront, kBlue},
    {6, Kind::Led16, kGray, kBack, kRed},
    {8, Kind::Led16, kGray, kBack, kGreen},
    {10, Kind::Led16, kGray, kBack, kBlue},
    {12, Kind::Gain, feblock::kGray, 0, 0},
    {14, Kind::Gain, feblock::kGray, 0, 1},
    {16, Kind::Offset, feblock::kGray, 0, 0},
    {18, Kind::Offset, feblock::kGray, 0, 1},
    {20, Kind::Led16, kRedDropout, kFront, kRed},
    {22, Kind::Led16, kGreenDropout, kFront, kGreen},
    {24, Kind::Led16, kBlueDropout, kFront, kBlue},
    {26, Kind::Led16, kRedDropout, kBack, kRed},
    {28, Kind::Led16, kGreenDropout, kBack, kGreen},
    {30, Kind::Led16, kBlueDropout, kBack, kBlue},
    {32, Kind::Gain, feblock::kRedDropout, 0, 0},
    {36, Kind::Gain, feblock::kGreenDropout, 0, 0},
    {40, Kind::Gain, feblock::kBlueDropout, 0, 0},
    {44, Kind::Offset, feblock::kRedDropout, 0, 0},
    {48, Kind::Offset, feblock::kGreenDropout, 0, 0},
    {52, Kind::Offset, feblock::kBlueDropout, 0, 0},
    {56, Kind::Led16, kRedEmphasis, kFront, kRed},
    {58, Kind::Led16, kRedEmphasis, kFront, kGreen},
    {60, Kind::Led16, kRedEmphasis, kFront, kBlue},
    {68, Kind::Gain, feblock::kRedEmphasis, 0, 0},
    {72, Kind::Offset, feblock::kRedEmphasis, 0, 0},
    {116, Kind::Led16, kEmboss, kFront, kRed},
    {118, Kind::Led16, kEmboss, kFront, kGreen},
    {120, Kind::Led16, kEmboss, kFront, kBlue},
    {128, Kind::Gain, feblock::kEmboss, 0, 0},
    {132, Kind::Offset, feblock::kEmboss, 0, 0},
    {144, Kind::Led8, kGray, kFront, kArray},
    {146, Kind::Led8, kGray, kBack, kArray},
    {148, Kind::Led8ReadOnly, kRedDropout, kFront, kArray},
    {150, Kind::Led8ReadOnly, kGreenDropout, kFront, kArray},
    {152, Kind::Led8ReadOnly, kBlueDropout, kFront, kArray},
    {160, Kind::Led8, kRedEmphasis, kFront, kArray},
    {166, Kind::Led8ReadOnly, kEmboss, kFront, kArray},
};

// The format must hold exactly one %d. snprintf cuts a longer result to fit the buffer and still
// terminates it.
std::string Format(const char* format, int value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}
} // namespace

CCDB_LightAdjMode::CCDB_LightAdjMode() : CPageData(kTemplate, sizeof kTemplate) {}

void CCDB_LightAdjMode::Store(const FrontEndBlocks& gain, const FrontEndBlocks& offset, const LedBlocks& led)
{
    // Bytes that no row covers, such as 62 to 67, must not keep values from an earlier use of the
    // page.
    Fill(0);
    for (const Field& f : kFields) {
        switch (f.kind) {
        case Kind::Led16: SetWord(f.pos, led[f.m][f.s][f.i]); break;
        // Masked to the low byte: an array value of 12Ch goes out as 2Ch, and Load would bring
        // back 2Ch.
        case Kind::Led8: SetByte(f.pos, led[f.m][f.s][f.i] & 0xFF); break;
        case Kind::Led8ReadOnly: SetByte(f.pos, 0); break;
        case Kind::Gain: SetByte(f.pos, gain[f.m][f.i]); break;
        case Kind::Offset: SetByte(f.pos, offset[f.m][f.i]); break;
        }
    }
}

void CCDB_LightAdjMode::Load(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led) const
{
    for (const Field& f : kFields) {
        switch (f.kind) {
        case Kind::Led16: led[f.m][f.s][f.i] = GetWord(f.pos); break;
        case Kind::Led8:
        // Both byte kinds are read here, so loading a page that Store has just built sets the
        // read-only dropout and emboss array values to 0.
        case Kind::Led8ReadOnly: led[f.m][f.s][f.i] = GetByte(f.pos); break;
        case Kind::Gain: gain[f.m][f.i] = GetByte(f.pos); break;
        case Kind::Offset: offset[f.m][f.i] = GetByte(f.pos); break;
        }
    }
}

// Copies the whole gray blocks over the current ones. CCDB_AdjustData::Store takes its values from
// the current blocks, so call this first when that page is to carry the gray adjustment.
void CCDB_LightAdjMode::MakeGrayCurrent(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led)
{
    std::copy(std::begin(gain[feblock::kGray]), std::end(gain[feblock::kGray]), gain[feblock::kCurrent]);
    std::copy(std::begin(offset[feblock::kGray]), std::end(offset[feblock::kGray]), offset[feblock::kCurrent]);
    for (int s = 0; s < 2; ++s)
        std::copy(std::begin(led[kGray][s]), std::end(led[kGray][s]), led[kCurrent][s]);
}

std::vector<std::string> CCDB_LightAdjMode::LogMessages(const FrontEndBlocks& gain, const FrontEndBlocks& offset,
                                                        const LedBlocks& led)
{
    static constexpr struct {
        const char* title;
        int block;
    } kBlocks[] = {{"\tGray\n", kGray},           {"\tRedDropOut\n", kRedDropout},
                   {"\tGreenDropOut\n", kGreenDropout}, {"\tBlueDropOut\n", kBlueDropout},
                   {"\tRedEmphasis\n", kRedEmphasis}, {"\tEmboss\n", kEmboss}};
    static constexpr const char* kSides[2] = {"\t\tFront\n", "\t\tBack\n"};
    // Block and byte for each line of the two text lists below. The same index k picks the row
    // here and the text there, so all three must keep the same order and length.
    static constexpr int kFeBlocks[7][2] = {{feblock::kGray, 0},         {feblock::kGray, 1},
                                            {feblock::kRedDropout, 0},   {feblock::kGreenDropout, 0},
                                            {feblock::kBlueDropout, 0},  {feblock::kRedEmphasis, 0},
                                            {feblock::kEmboss, 0}};
    static constexpr const char* kGainTexts[7] = {
        "\tGain Gray  Front (%d)\n",  "\tGain Gray  Back  (%d)\n",       "\tGain Red   Front (%d)\n",
        "\tGain Green Front (%d)\n",  "\tGain Blue  Front (%d)\n",       "\tGain Red Emphasis Front (%d)\n",
        "\tGain Emboss Front (%d)\n"};
    static constexpr const char* kOffsetTexts[7] = {
        "\tOffset Gray  Front (%d)\n", "\tOffset Gray  Back  (%d)\n",  "\tOffset Red   Front (%d)\n",
        "\tOffset Green Front (%d)\n", "\tOffset Blue  Front (%d)\n",  "\tOffset Red Emphasis Front (%d)\n",
        "\tOffset Emboss Front (%d)\n"};

    // The result has 82 entries: 6 blocks of 11 lines, 14 gain and offset lines, and the opening
    // and closing lines.
    std::vector<std::string> out;
    out.emplace_back("SAVE ADJUSTMENT DATA ----------------->\n");
    for (const auto& b : kBlocks) {
        out.emplace_back(b.title);
        // Logs both sides and all colours of each block, which is more than the page carries: it
        // has no back values for red emphasis or emboss, and each dropout block sends just its own
        // colour.
        for (int s = 0; s < 2; ++s) {
            const auto& v = led[b.block][s];
            out.emplace_back(kSides[s]);
            out.push_back(Format("\t\t\tRed = %d\n", v[kRed]));
            out.push_back(Format("\t\t\tGreen = %d\n", v[kGreen]));
            out.push_back(Format("\t\t\tBlue = %d\n", v[kBlue]));
            // Only the low byte of the LED array value is used, and only it is sent.
            out.push_back(Format("\t\t\tYG = %d\n", v[kArray] & 0xFF));
        }
    }
    for (int k = 0; k < 7; ++k)
        out.push_back(Format(kGainTexts[k], gain[kFeBlocks[k][0]][kFeBlocks[k][1]]));
    for (int k = 0; k < 7; ++k)
        out.push_back(Format(kOffsetTexts[k], offset[kFeBlocks[k][0]][kFeBlocks[k][1]]));
    out.emplace_back("SAVE ADJUSTMENT DATA <-----------------\n");
    return out;
}

void CCDB_LightAdjMode::WriteLog(const FrontEndBlocks& gain, const FrontEndBlocks& offset, const LedBlocks& led)
{
    // Each message becomes its own log entry. It is passed as an argument to "%s", so a percent
    // sign in it would not be taken as a format.
    for (const std::string& m : LogMessages(gain, offset, led))
        LogPrintf("%s", m.c_str());
}
