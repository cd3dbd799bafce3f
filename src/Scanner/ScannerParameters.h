#pragma once

#include "cdb/ZamArchive.h"
#include "platform/Profile.h"

#include <cstdint>
#include <string>

// The scanner's 33 persistent scanning and adjustment parameters in the profile section
// "Scanner". Each remembers the value it was loaded with, so saving writes only what changed.
class CScannerParameters {
public:
    static constexpr const char* kSection = "Scanner";
    static constexpr int kCount = 33;

    CZamArchiveString logFile;          // "Log File"
    CZamArchiveLong offsetTarget;       // "OffsetTarget"
    CZamArchiveLong gainTarget1;        // "GainTarget1"
    CZamArchiveLong gainTarget2;        // "GainTarget2"
    CZamArchiveLong sp1Target2;         // "SP1Target2"
    CZamArchiveString checkerLogFile;   // "Checker Log File"
    CZamArchiveLong sensorCheckLevelA;  // "SensorCheckLevelA"
    CZamArchiveLong sensorCheckLevelB;  // "SensorCheckLevelB"
    CZamArchiveLong sp1Max;             // "SP1 Max"
    CZamArchiveLong sp1Min;             // "SP1 Min"
    CZamArchiveLong gainMax;            // "Gain Max"
    CZamArchiveLong gainMin;            // "Gain Min"
    CZamArchiveLong offsetMax;          // "Offset Max"
    CZamArchiveLong offsetMin;          // "Offset Min"
    CZamArchiveLong sp1Default;         // "SP1 Default"
    CZamArchiveLong gainDefault;        // "Gain Default"
    CZamArchiveLong offsetDefault;      // "Offset Default"
    CZamArchiveLong ledDefault;         // "LED Default"
    CZamArchiveLong resistMax;          // "Resist Max"
    CZamArchiveLong resistDetectHeight; // "Resist Detect Height"
    CZamArchiveLong xResolution;        // "XResolution"
    CZamArchiveLong yResolution;        // "YResolution"
    CZamArchiveLong windowWidth;        // "Window Width Default"
    CZamArchiveLong windowLength;       // "Window Length Default"
    CZamArchiveLong scanningSide;       // "Scanning Side"
    CZamArchiveLong sppDefault;         // "Spp Default Value"
    CZamArchiveLong compoDefault;       // "Compo Default Value"
    CZamArchiveLong rgbDefault;         // "RGB Defalut Value" (the stored key keeps its spelling)
    CZamArchiveLong dfdTarget;          // "DFD Default Target"
    CZamArchiveLong dfdThickness;       // "DFD Default Thickness"
    CZamArchiveLong dfdPaper;           // "DFD Default Paper"
    CZamArchiveLong dfdReceiveLight;    // "DFD Default Receive Light"
    CZamArchiveLong dfdTargetLightRange; // "DFD Default Target Light Range"

    // Every parameter holds its default (as if loaded from an empty profile) until Load.
    CScannerParameters();

    const std::string& GetSection() const { return m_section; }

    // Sets the section to "Scanner" and loads every parameter with its key and default.
    void Load(platform::CProfileStore& profile = platform::AppProfile());
    // Writes every saved parameter whose value differs from the one loaded. The five
    // double-feed defaults are loaded but never saved. False when a needed write failed.
    bool SaveChanged(platform::CProfileStore& profile = platform::AppProfile()) const;

private:
    std::string m_section = kSection;
};
