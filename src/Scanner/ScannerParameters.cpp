/*
 * Ties each stored parameter to its key, and the numeric ones also to a default, in two tables
 * that the constructor, Load and SaveChanged walk. The constructor and Load give the members their
 * reference values, and SaveChanged passes them to SaveString and SaveLong. Row order counts,
 * because Load follows it and picks some rows by index. A new parameter needs a member, a row and
 * a higher kCount.
 */
#include "Scanner/ScannerParameters.h"

#include <cstddef>
#include <iterator>

namespace {

using P = CScannerParameters;

// The member pointer lets one loop handle all numeric parameters. The default serves the
// constructor and is also the fallback passed by Load, so both agree; a false saved flag keeps the
// row out of SaveChanged.
struct LongEntry {
    CZamArchiveLong P::*member;
    const char* key;
    std::int32_t def;
    bool saved;
};

struct StringEntry {
    CZamArchiveString P::*member;
    const char* key;
};

// Load uses these rows by index, 0 first and 1 later, so their order must stay.
constexpr StringEntry kStrings[] = {
    {&P::logFile, "Log File"},
    {&P::checkerLogFile, "Checker Log File"},
};

// In load order: the keys of the first column of the parameter table, then the second.
constexpr LongEntry kLongs[] = {
    {&P::offsetTarget, "OffsetTarget", 70, true},
    {&P::gainTarget1, "GainTarget1", 3904, true},
    {&P::gainTarget2, "GainTarget2", 3904, true},
    {&P::sp1Target2, "SP1Target2", 3072, true},
    {&P::sensorCheckLevelA, "SensorCheckLevelA", 2000, true},
    {&P::sensorCheckLevelB, "SensorCheckLevelB", 600, true},
    {&P::sp1Max, "SP1 Max", 852, true},
    {&P::sp1Min, "SP1 Min", 113, true},
    {&P::gainMax, "Gain Max", 255, true},
    {&P::gainMin, "Gain Min", 0, true},
    {&P::offsetMax, "Offset Max", 255, true},
    {&P::offsetMin, "Offset Min", 10, true},
    {&P::sp1Default, "SP1 Default", 434, true},
    {&P::gainDefault, "Gain Default", 15, true},
    {&P::offsetDefault, "Offset Default", 3, true},
    {&P::ledDefault, "LED Default", 1023, true},
    {&P::resistMax, "Resist Max", 200, true},
    {&P::resistDetectHeight, "Resist Detect Height", 10, true},
    {&P::xResolution, "XResolution", 600, true},
    {&P::yResolution, "YResolution", 600, true},
    {&P::windowWidth, "Window Width Default", 5104, true},
    {&P::windowLength, "Window Length Default", 1000, true},
    {&P::scanningSide, "Scanning Side", 1, true},
    {&P::sppDefault, "Spp Default Value", 1, true},
    {&P::compoDefault, "Compo Default Value", 2, true},
    {&P::rgbDefault, "RGB Defalut Value", 16, true},
    {&P::dfdTarget, "DFD Default Target", 96, false},
    {&P::dfdThickness, "DFD Default Thickness", 100, false},
    {&P::dfdPaper, "DFD Default Paper", 150, false},
    {&P::dfdReceiveLight, "DFD Default Receive Light", 107, false},
    {&P::dfdTargetLightRange, "DFD Default Target Light Range", 2, false},
};

// 2 string rows and 31 numeric rows make 33. Adding or dropping a row without changing kCount
// stops the build, but a member that has no row goes unnoticed.
static_assert(std::size(kStrings) + std::size(kLongs) == CScannerParameters::kCount);

} // namespace

// SetLoaded makes the default the reference value for later comparison, so saving before Load
// finds nothing changed.
CScannerParameters::CScannerParameters()
{
    for (const StringEntry& e : kStrings) {
        (this->*e.member).SetEntry(m_section, e.key);
        (this->*e.member).SetLoaded("");
    }
    for (const LongEntry& e : kLongs) {
        (this->*e.member).SetEntry(m_section, e.key);
        (this->*e.member).SetLoaded(e.def);
    }
}

void CScannerParameters::Load(platform::CProfileStore& profile)
{
    m_section = kSection;
    // Load order of the parameter table: "Checker Log File" comes after "SP1Target2".
    LoadString(this->*kStrings[0].member, m_section, kStrings[0].key, "", profile);
    // Rows 0 to 3 end with "SP1Target2", so the string is read just before row 4,
    // "SensorCheckLevelA". Inserting a row among the first four means changing the index tested
    // here.
    for (std::size_t i = 0; i < std::size(kLongs); ++i) {
        if (i == 4)
            LoadString(this->*kStrings[1].member, m_section, kStrings[1].key, "", profile);
        LoadLong(this->*kLongs[i].member, m_section, kLongs[i].key, kLongs[i].def, profile);
    }
}

bool CScannerParameters::SaveChanged(platform::CProfileStore& profile) const
{
    bool ok = true;
    // The save call stands to the left of && so that it runs even after an earlier failure. With
    // ok first, one failed write would skip all the parameters after it.
    for (const StringEntry& e : kStrings)
        ok = SaveString(this->*e.member, profile) && ok;
    for (const LongEntry& e : kLongs)
        if (e.saved)
            ok = SaveLong(this->*e.member, profile) && ok;
    return ok;
}
