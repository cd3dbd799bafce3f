#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The edge search of the scale-rate adjustment, section "ScaleAdjust" of the settings file.
struct ScaleAdjustSettings {
    int type = 1;             // "EdgeSearchType"
    int slice = 50;           // "EdgeSearchSlice": threshold of the searches
    int start = 30;           // "EdgeSearchStartLine": lines skipped at each end
    int end = 50;             // "EdgeSearchEndLine": read, not used
    int span = 2;             // "EdgeSearchSpanLine"
    double targetMm = 277.5;  // "MesurementLength"
};

// Reads the section (each value a text of at most 63 characters, integers by their leading
// decimal digits). Values that would make a search read outside its column (a negative
// start, a span below 1, a span greater than the start) are refused with a CCmdError that
// names the key.
ScaleAdjustSettings ReadScaleAdjustSettings(const std::filesystem::path& file);

// The settings file the adjustment reads: the program's own unless one is set (tests).
std::filesystem::path ScaleAdjustSettingsFile();
void SetScaleAdjustSettingsFile(std::optional<std::filesystem::path> file);

// The length of the two columns' measurements that is used: the smaller as unsigned 32-bit
// numbers, so a negative length loses to any other.
std::int32_t UsedLength(std::int32_t right, std::int32_t left);

// The factory scale a ratio target / measured stores (8000h = 1.0), or none outside
// 0.99 ... 1.01.
std::optional<std::uint16_t> FactoryScaleFor(double ratio);
