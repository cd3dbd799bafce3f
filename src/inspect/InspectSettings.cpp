/*
 * Reads single values from a settings file through a fresh profile object per read. The path used
 * by the wizard's pages is one process-wide setting, kept here and guarded by a lock.
 */
#include "inspect/InspectSettings.h"

#include "app/base/KeyFile.h"
#include "platform/Profile.h"

#include <mutex>

namespace {

std::mutex g_fileLock;
std::filesystem::path g_pagesFile;

constexpr std::size_t kValueBuffer = 1024;

} // namespace

CInspectSettings::CInspectSettings() : m_file(DefaultSettingsFile()) {}

CInspectSettings::CInspectSettings(std::filesystem::path file) : m_file(std::move(file)) {}

int CInspectSettings::GetInt(const std::string& section, const std::string& key, int def) const
{
    return platform::CMachineProfile(m_file).GetInt(section, key, def);
}

std::string CInspectSettings::GetString(const std::string& section, const std::string& key,
                                        const std::string& def) const
{
    std::string value = platform::CMachineProfile(m_file).GetString(section, key, def);
    // A value of 2000 characters comes back as its first 1023, without any notice.
    if (value.size() > kValueBuffer - 1)
        value.resize(kValueBuffer - 1);
    return value;
}

void CInspectSettings::SetFileForPages(std::filesystem::path file)
{
    std::lock_guard lk(g_fileLock);
    g_pagesFile = std::move(file);
}

CInspectSettings CInspectSettings::ForPages()
{
    std::lock_guard lk(g_fileLock);
    // The returned object has its own path, so a later SetFileForPages does not change it.
    return g_pagesFile.empty() ? CInspectSettings() : CInspectSettings(g_pagesFile);
}
