/*
 * Finds the files named after the program and reads an access code from the key file. Both
 * candidate lists come from one platform helper and differ only in suffix. A key file must pass
 * the private-file check as it is read, while a settings file only has to exist.
 */
#include "app/base/KeyFile.h"

#include "app/base/AccessCodeTable.h"
#include "app/base/Log.h"
#include "platform/ProgramPath.h"
#include "platform/TrustedFile.h"

#include <system_error>

namespace {
// A key file's first line is short; more than this is not read.
constexpr std::size_t kKeyFileLimit = 4096;
} // namespace

std::vector<std::filesystem::path> KeyFileCandidates(const std::filesystem::path& programPath)
{
    return platform::ProgramFileCandidates(programPath, ".KEY", CAccessCodeTable::ConfigurationFolder());
}

std::string ReadKeyFileText(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& file : candidates) {
        platform::TrustedText read = platform::ReadTrustedFile(file, platform::FileTrust::Private, kKeyFileLimit);
        // Only an untrusted file is logged; one that fails to read for another reason is passed
        // over silently.
        if (read.result == platform::TrustedRead::Untrusted)
            LogPrintf("Key file %s ignored: %s\n", file.c_str(), read.whyNot.c_str());
        if (read.result != platform::TrustedRead::Ok)
            continue;
        std::string& text = read.text;
        const auto end = text.find('\n');
        if (end != std::string::npos)
            text.erase(end);
        // "ABC\r\n" was cut to "ABC\r" above and becomes "ABC" here; trailing blanks stay part of
        // the code.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // An empty first line ends the search too: later candidates are not consulted once one has
        // read Ok.
        return text;
    }
    return {};
}

bool ProfileMayHoldCode(const std::filesystem::path& profileFile)
{
    std::string whyNot;
    if (platform::CheckTrustedFile(profileFile, platform::FileTrust::Private, whyNot) !=
        platform::TrustedRead::Untrusted)
        return true;
    LogPrintf("Access code in %s ignored: %s\n", profileFile.c_str(), whyNot.c_str());
    return false;
}

std::vector<std::filesystem::path> SettingsFileCandidates(const std::filesystem::path& programPath)
{
    return platform::ProgramFileCandidates(programPath, ".ini", CAccessCodeTable::ConfigurationFolder());
}

std::filesystem::path FindSettingsFile(const std::filesystem::path& programPath)
{
    const std::vector<std::filesystem::path> candidates = SettingsFileCandidates(programPath);
    for (const auto& file : candidates) {
        std::error_code ec;
        // The error_code form does not throw, so a place that cannot be examined counts as absent.
        if (std::filesystem::exists(file, ec))
            return file;
    }
    // This fallback path may not exist, so callers must cope with a missing file.
    return candidates.empty() ? std::filesystem::path() : candidates.back();
}

std::filesystem::path DefaultSettingsFile()
{
    return FindSettingsFile(platform::CurrentProgramPath());
}
