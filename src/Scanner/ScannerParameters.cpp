#include "Scanner/ScannerParameters.h"

#include <stdexcept>

namespace {

using P = CScannerParameters;

const P::Def kDefs[P::kCount] = {
    {"Log File", true, 0, true},
    {"OffsetTarget", false, 70, true},
    {"GainTarget1", false, 3904, true},
    {"GainTarget2", false, 3904, true},
    {"SP1Target2", false, 3072, true},
    {"Checker Log File", true, 0, true},
    {"SensorCheckLevelA", false, 2000, true},
    {"SensorCheckLevelB", false, 600, true},
    {"SP1 Max", false, 852, true},
    {"SP1 Min", false, 113, true},
    {"Gain Max", false, 255, true},
    {"Gain Min", false, 0, true},
    {"Offset Max", false, 255, true},
    {"Offset Min", false, 10, true},
    {"SP1 Default", false, 434, true},
    {"Gain Default", false, 15, true},
    {"Offset Default", false, 3, true},
    {"LED Default", false, 1023, true},
    {"Resist Max", false, 200, true},
    {"Resist Detect Height", false, 10, true},
    {"XResolution", false, 600, true},
    {"YResolution", false, 600, true},
    {"Window Width Default", false, 5104, true},
    {"Window Length Default", false, 1000, true},
    {"Scanning Side", false, 1, true},
    {"Spp Default Value", false, 1, true},
    {"Compo Default Value", false, 2, true},
    {"RGB Defalut Value", false, 16, true}, // the key as stored in existing profiles
    {"DFD Default Target", false, 96, false},
    {"DFD Default Thickness", false, 100, false},
    {"DFD Default Paper", false, 150, false},
    {"DFD Default Receive Light", false, 107, false},
    {"DFD Default Target Light Range", false, 2, false},
};

// The save order: the two texts, then the numbers in load order.
constexpr P::Id kTexts[] = {P::LogFile, P::CheckerLogFile};

} // namespace

const CScannerParameters::Def& CScannerParameters::Definition(Id id)
{
    if (id < 0 || id >= kCount)
        throw std::invalid_argument("no such scanner parameter");
    return kDefs[id];
}

CScannerParameters::CScannerParameters()
{
    // Until loaded, every parameter holds its default.
    for (int i = 0; i < kCount; ++i)
        if (!kDefs[i].isString)
            m_longs[i].SetLoaded(kDefs[i].def);
}

CZamArchiveLong& CScannerParameters::Long(Id id)
{
    if (Definition(id).isString)
        throw std::invalid_argument("scanner parameter is a text");
    return m_longs[id];
}

const CZamArchiveLong& CScannerParameters::Long(Id id) const
{
    return const_cast<CScannerParameters*>(this)->Long(id);
}

CZamArchiveString& CScannerParameters::Text(Id id)
{
    if (id == LogFile)
        return m_logFile;
    if (id == CheckerLogFile)
        return m_checkerLogFile;
    throw std::invalid_argument("scanner parameter is a number");
}

const CZamArchiveString& CScannerParameters::Text(Id id) const
{
    return const_cast<CScannerParameters*>(this)->Text(id);
}

std::int32_t CScannerParameters::Get(Id id) const { return Long(id).Get(); }
void CScannerParameters::Set(Id id, std::int32_t value) { Long(id).Set(value); }
const std::string& CScannerParameters::GetString(Id id) const { return Text(id).Get(); }
void CScannerParameters::SetString(Id id, const std::string& value) { Text(id).Set(value); }

bool CScannerParameters::IsChanged(Id id) const
{
    return Definition(id).isString ? Text(id).IsChanged() : Long(id).IsChanged();
}

void CScannerParameters::Load(platform::CProfileStore& profile)
{
    m_section = kSection;
    for (int i = 0; i < kCount; ++i) {
        const Id id = static_cast<Id>(i);
        if (kDefs[i].isString)
            LoadString(Text(id), m_section, kDefs[i].key, "", profile);
        else
            LoadLong(m_longs[i], m_section, kDefs[i].key, kDefs[i].def, profile);
    }
}

bool CScannerParameters::SaveChanged(platform::CProfileStore& profile) const
{
    bool ok = true;
    // An archive value knows its key only once loaded; one never loaded has nothing to save.
    for (Id id : kTexts)
        if (!Text(id).GetKey().empty())
            ok = SaveString(Text(id), profile) && ok;
    for (int i = 0; i < kCount; ++i)
        if (!kDefs[i].isString && kDefs[i].saved && !m_longs[i].GetKey().empty())
            ok = SaveLong(m_longs[i], profile) && ok;
    return ok;
}

void CScannerParameters::TakeSettings(const tagSETTING& s)
{
    Set(XResolution, s.xResolution);
    Set(YResolution, s.yResolution);
    Set(WindowWidthDefault, s.width);
    Set(WindowLengthDefault, s.length);
    Set(ScanningSide, s.duplex);
    Set(CompoDefaultValue, s.composition);
    Set(RGBDefaultValue, s.scanSource);
}

bool CScannerParameters::Save(const tagSETTING& settings, platform::CProfileStore& profile)
{
    TakeSettings(settings);
    return SaveChanged(profile);
}

void CScannerParameters::ApplyDefaults(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led) const
{
    const auto g = static_cast<std::uint8_t>(Get(GainDefault) & 0xFF);
    const auto o = static_cast<std::uint8_t>(Get(OffsetDefault) & 0xFF);
    const auto l = static_cast<std::uint16_t>(Get(LEDDefault) & 0xFFFF);
    for (int j = 0; j < 3; ++j)
        gain[feblock::kCurrent][j] = g;
    offset[feblock::kCurrent][0] = o;
    offset[feblock::kCurrent][1] = o;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 3; ++i)
            led[ledblock::kGray][s][i] = l;
        for (int i = 0; i < 7; ++i)
            led[ledblock::kCurrent][s][i] = led[ledblock::kGray][s][i];
    }
}

std::int32_t CScannerParameters::ApplyDefaultScanSettings(tagSETTING& s) const
{
    s.xResolution = static_cast<std::uint16_t>(Get(XResolution));
    s.yResolution = static_cast<std::uint16_t>(Get(YResolution));
    s.width = Get(WindowWidthDefault);
    s.length = Get(WindowLengthDefault);
    s.duplex = Get(ScanningSide);
    s.composition = Get(CompoDefaultValue);
    s.bitsPerSample = 12;
    s.channels = 1;
    // width + 1 rounded down to an even number; computed wide so the largest width cannot wrap
    const auto even = static_cast<std::int32_t>((static_cast<std::int64_t>(s.width) + 1) & ~std::int64_t{1});
    s.bytesPerLine = even;
    s.reserved48[0] = 0;
    s.reserved48[1] = 0;
    for (int i = 0; i < 4; ++i)
        s.filter[i] = 0;
    s.scanSource = 0x10;
    return even;
}
