/*
 * Turns the command line into an AppOptions, decides whether a windowed run lacks a display, and
 * builds the help text. Parsing splits each argument into name and value, checks that a value is
 * present exactly where one is due, then stores it; the first error ends it with a message. The
 * scanner model is checked after the loop, so a name from the option and one from the environment
 * pass the same test.
 */
#include "app/AppOptions.h"

#include "app/base/AccessCodeTable.h"
#include "vscanner/ModelInfo.h"

#include <cstdlib>

namespace {

// A model must be in this table to be accepted; its order is also the order of the list in the
// help and the error message.
constexpr vscanner::Model kVirtualModels[] = {
    vscanner::Model::QF7410A, vscanner::Model::QF7010A, vscanner::Model::QFM845,
    vscanner::Model::QFM850,  vscanner::Model::QFM840,  vscanner::Model::QF8010A,
};

bool IsVirtualModel(const std::string& name)
{
    // The comparison is exact, including case.
    for (const auto m : kVirtualModels)
        if (name == vscanner::GetModelInfo(m).name)
            return true;
    return false;
}

std::string VirtualModelList()
{
    std::string out;
    for (const auto m : kVirtualModels)
        out += std::string(out.empty() ? "" : ", ") + vscanner::GetModelInfo(m).name;
    return out;
}

} // namespace

bool ParseAppOptions(const std::vector<std::string>& args, const char* envVirtualScanner,
                     AppOptions& options, std::string& error)
{
    // Starting from the defaults drops anything left from an earlier call. After a false return,
    // options can still hold values read before the error.
    options = AppOptions{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--name=value" and "--name value" both work for the options that take a value.
        std::string name = a, value;
        bool inlineValue = false;
        // Only an argument that begins with "--" is split, and at its first '=': "--script=a=b"
        // gives the name "--script" and the value "a=b".
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        const bool takesValue = name == "--virtual-scanner" || name == "--script" ||
                                name == "--profile-dir" || name == "--set-access-code";
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, and advancing i keeps the loop
            // from reading it again as an option.
            value = args[++i];
        }
        if (!takesValue && inlineValue) {
            error = "option " + name + " takes no value";
            return false;
        }
        // Catches both "--script=" and a separate argument that is empty.
        if (takesValue && value.empty()) {
            error = "option " + name + " needs a value";
            return false;
        }
        if (name == "--virtual-scanner") {
            options.virtualScanner = value;
        } else if (name == "--script") {
            options.scriptFile = value;
        } else if (name == "--profile-dir") {
            options.profileDir = value;
        } else if (name == "--set-access-code") {
            char* end = nullptr;
            const long role = std::strtol(value.c_str(), &end, 10);
            // The end check rejects trailing characters, as in "3x". The range check comes before
            // the cast, so a huge number cannot turn into a valid role by being narrowed to int.
            if (*end != '\0' || role < 0 || role > 6 ||
                !CAccessCodeTable::IsValidRole(static_cast<int>(role))) {
                error = "--set-access-code needs a role: 1, 3, 4, 5 or 6";
                return false;
            }
            options.setAccessCodeRole = static_cast<int>(role);
        } else if (name == "--headless") {
            options.headless = true;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else {
            error = (a.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + a;
            return false;
        }
    }
    // An empty variable counts as unset.
    if (!options.virtualScanner && envVirtualScanner && *envVirtualScanner)
        options.virtualScanner = envVirtualScanner;
    if (options.virtualScanner && !IsVirtualModel(*options.virtualScanner)) {
        error = "no virtual scanner of model \"" + *options.virtualScanner + "\"; models: " +
                VirtualModelList();
        return false;
    }
    return true;
}

bool DisplayMissing(const char* display, const char* waylandDisplay, const char* qpaPlatform)
{
    auto set = [](const char* v) { return v && *v; };
    if (set(display) || set(waylandDisplay))
        return false;
    if (set(qpaPlatform)) {
        // "name[:options]", several names separated by ';' are tried in turn.
        std::string list = qpaPlatform;
        size_t start = 0;
        // For "xcb;offscreen:a" the first pass takes "xcb" and moves start to 4; the second cuts
        // "offscreen:a" at the colon and finds a match. After the last entry start is one past the
        // size, which ends the loop.
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string entry = list.substr(start, end - start);
            const std::string name = entry.substr(0, entry.find(':'));
            if (name == "offscreen" || name == "minimal" || name == "vnc")
                return false;
            start = end + 1;
        }
    }
    return true;
}

std::string AppUsage(const std::string& programName)
{
    // The list in parentheses follows the model table, while the models in the description line
    // are literal text.
    return "Usage: " + programName + " [options]\n"
           "Service tool for the QF-7410A, QF-7010A, QF-M845, QF-M850 and QF-M840 scanners.\n"
           "\n"
           "  --virtual-scanner MODEL  attach the built-in virtual scanner of this model\n"
           "                           (" + VirtualModelList() + ");\n"
           "                           also taken from $" + kVirtualScannerEnv + "\n"
           "  --headless               show no windows (dialogs are driven by --script)\n"
           "  --script FILE            drive the dialogs with the script in FILE\n"
           "  --profile-dir DIR        keep the user's settings in DIR\n"
           "  --set-access-code ROLE   (administrator) ask for an access code without echo and\n"
           "                           give it ROLE (1 service, 3 inspection, 4 sensor monitor,\n"
           "                           5 factory, 6 administrator) in the installation's table\n"
           "  --version                print the version and exit\n"
           "  -h, --help               print this text and exit\n";
}
