#pragma once

#include "Scanner/Setting.h"
#include "cdb/SettingBlocks.h"
#include "cdb/ZamArchive.h"
#include "platform/Profile.h"

#include <cstdint>
#include <string>

// The scanner's 33 persistent parameters: targets, limits and defaults of the adjustments and
// the default scan settings, kept in the profile section "Scanner". Each is written back only
// when it differs from the value it was loaded with.
class CScannerParameters {
public:
    // In load order: the keys' table read down its left column, then down its right column.
    enum Id {
        LogFile, OffsetTarget, GainTarget1, GainTarget2, SP1Target2, CheckerLogFile, SensorCheckLevelA,
        SensorCheckLevelB, SP1Max, SP1Min, GainMax, GainMin, OffsetMax, OffsetMin, SP1Default, GainDefault,
        OffsetDefault, LEDDefault, ResistMax, ResistDetectHeight, XResolution, YResolution, WindowWidthDefault,
        WindowLengthDefault, ScanningSide, SppDefaultValue, CompoDefaultValue, RGBDefaultValue, DfdDefaultTarget,
        DfdDefaultThickness, DfdDefaultPaper, DfdDefaultReceiveLight, DfdDefaultTargetLightRange,
        kCount
    };
    static constexpr const char* kSection = "Scanner";

    struct Def {
        const char* key;
        bool isString;
        std::int32_t def; // for the numbers
        bool saved;       // the double-feed defaults are loaded but never saved
    };
    static const Def& Definition(Id id);

    CScannerParameters();

    // LoadParameters: every parameter from the section, the default where the entry is absent.
    void Load(platform::CProfileStore& profile = platform::AppProfile());
    // SaveParameters: the current scan settings into their seven parameters, then the save.
    bool Save(const tagSETTING& settings, platform::CProfileStore& profile = platform::AppProfile());
    // SaveChangedParameters: writes every saved parameter whose value differs from the loaded
    // one. Returns false when a needed write failed (the others are still written).
    bool SaveChanged(platform::CProfileStore& profile = platform::AppProfile()) const;

    // The copying half of SaveParameters.
    void TakeSettings(const tagSETTING& settings);

    // ApplyParameterDefaults: channel gains and offsets and the gray LED values from the
    // defaults; the current LED block then takes the gray block.
    void ApplyDefaults(FrontEndBlocks& gain, FrontEndBlocks& offset, LedBlocks& led) const;

    // SetDefaultScanSettings without a destination: the default window and format. Returns
    // the bytes of a line, the width rounded to an even number.
    std::int32_t ApplyDefaultScanSettings(tagSETTING& settings) const;

    // Numbers; asking a text parameter for a number (or the other way) throws
    // std::invalid_argument.
    std::int32_t Get(Id id) const;
    void Set(Id id, std::int32_t value);
    const std::string& GetString(Id id) const;
    void SetString(Id id, const std::string& value);
    bool IsChanged(Id id) const;
    const std::string& GetSection() const { return m_section; }

private:
    CZamArchiveLong& Long(Id id);
    const CZamArchiveLong& Long(Id id) const;
    CZamArchiveString& Text(Id id);
    const CZamArchiveString& Text(Id id) const;

    std::string m_section;
    CZamArchiveLong m_longs[kCount];
    CZamArchiveString m_logFile, m_checkerLogFile;
};
