#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of korvotool. The tool takes no arguments besides these options; with none
// it looks for real and socket devices only.
struct AppOptions {
    std::optional<std::string> virtualScanner; // model name, e.g. "QF-7410A"
    bool headless = false;
    std::optional<std::string> scriptFile;
    std::optional<std::string> profileDir;
    std::optional<int> setAccessCodeRole; // the administrator's entry of a code for this role
    bool help = false;
    bool version = false;
};

// The environment variable that attaches a virtual scanner when the option is not given.
inline constexpr const char* kVirtualScannerEnv = "KORVO_VIRTUAL_SCANNER";

// Reads args (without the program name). envVirtualScanner is the variable's value, if set;
// the option wins over it. False with error set on an unknown option, a missing or bad value,
// or a model the virtual scanner does not know.
bool ParseAppOptions(const std::vector<std::string>& args, const char* envVirtualScanner,
                     AppOptions& options, std::string& error);

// Whether a windowed run has no display to open its windows on: neither DISPLAY nor
// WAYLAND_DISPLAY is set (null or empty) and QT_QPA_PLATFORM names no platform that works
// without one (offscreen, minimal, vnc). Qt would abort in its platform plugin then.
bool DisplayMissing(const char* display, const char* waylandDisplay, const char* qpaPlatform);

// The text of --help.
std::string AppUsage(const std::string& programName);
