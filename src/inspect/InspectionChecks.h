#pragma once

#include <array>

// The checks of the inspection, in wizard order, and the summary image of each on every page.
struct InspectionCheck {
    const char* name;
    int summaryImageId;
};

inline constexpr std::array<InspectionCheck, 5> kInspectionChecks{{
    {"Sensor Check", 1302},
    {"USS Check", 1301},
    {"Motor Check", 1304},
    {"CMOS Check", 1303},
    {"Firmware Version Check", 1300},
}};
