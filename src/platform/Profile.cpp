/*
 * Keeps the program's settings in one ini file per profile and reads machine settings from another
 * file. Both classes parse their file anew on each read, so changes by other processes are seen
 * without a reload. CProfileStore::Write reads the file again inside the ReplaceFile callback,
 * changes one entry and hands back the whole text. When a profile does not parse, CProfileStore
 * renames it and keeps a notice for TakeSetAsideNotice, while the getters return their defaults;
 * CMachineProfile leaves its file in place. AppProfile gives the rest of the program one shared
 * store.
 */
#include "platform/Profile.h"

#include "platform/Clock.h"
#include "platform/PlatformLog.h"
#include "platform/ProfileDocument.h"
#include "platform/FileOps.h"
#include "platform/InstallLayout.h"
#include "platform/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr const char* kHeaderComment =
    "Settings of the scanner service tool: [section] lines, then name=value entries.\n"
    "Entries above the first [section] are held directly under the profile, in no section.\n"
    "Text is stored as it is, except: a backslash is written \\\\, a control character\n"
    "(line feed \\x0A, carriage return \\x0D, tab \\x09, ...) as \\xHH, and a blank at the\n"
    "start or end of a text as \\x20. Names also write = [ ] ; # as \\xHH.\n"
    "The tool rewrites this file as a whole; edit it only while the tool is not running.";

// Guards g_folderOverride, which is set and read through static functions that different threads
// may call.
std::mutex g_overrideLock;
std::optional<std::filesystem::path> g_folderOverride;
// Not owned: a store given to SetAppProfile must outlive every use of the reference AppProfile
// returns.
std::atomic<CProfileStore*> g_appProfile{nullptr};

// Registry integers are 32-bit: accept what fits a DWORD or an int, as decimal text.
std::optional<int> ParseInt(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // strtoll reports an overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    // Comparing end with the end of the text refuses trailing characters, as in "12px".
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < INT_MIN || v > static_cast<long long>(UINT32_MAX))
        return std::nullopt;
    // Values above INT_MAX keep their 32 bits: 4294967295 becomes -1 and 2147483648 becomes
    // INT_MIN. Negative values come through unchanged.
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

std::filesystem::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd pw{};
    passwd* result = nullptr;
    char buf[4096];
    // pw_dir points into buf, so the folder is copied into the returned path before buf goes out
    // of scope.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::string Timestamp()
{
    // The stamp is exact to the second; SetAsideLocked adds a number when two files get the same
    // one.
    const LocalTime t = GetClock().LocalNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// The text of a file, parsed; nothing when it is absent, unreadable or damaged. damaged is
// set (with the file's text) only for a file that does not parse.
std::optional<CProfileDocument> Load(IFileOps& files, const std::filesystem::path& file, std::string* damaged)
{
    std::string text;
    if (files.Read(file, text) != IFileOps::ReadResult::Ok)
        return std::nullopt;
    auto doc = CProfileDocument::Parse(text);
    if (!doc && damaged)
        *damaged = std::move(text);
    return doc;
}

} // namespace

// ---------------------------------------------------------------------------------------
// CProfileStore

std::filesystem::path CProfileStore::DefaultFolder()
{
    {
        // The override comes before both environment variables. The block ends the lock before the
        // environment is looked up.
        std::lock_guard lk(g_overrideLock);
        if (g_folderOverride)
            return *g_folderOverride;
    }
    // This variable names the profile folder itself, so the two subfolders below are not appended.
    if (const char* dir = std::getenv("KORVO_PROFILE_DIR"); dir && *dir)
        return dir;
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = HomeFolder() / ".config";
    return config / "Norvane Electronics Inc." / "Korvo-VarurezEziz";
}

void CProfileStore::SetFolderOverride(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lk(g_overrideLock);
    g_folderOverride = std::move(folder);
}

namespace {
// A slash would make the name a path into another folder: "a/b" becomes "a_b.ini".
std::string FileName(std::string profileName)
{
    for (char& c : profileName)
        if (c == '/')
            c = '_';
    return profileName + ".ini";
}
} // namespace

CProfileStore::CProfileStore(const std::filesystem::path& folder, const std::string& profileName,
                             IFileOps* files)
    : m_file(folder / FileName(profileName)), m_files(files ? files : &DefaultFileOps())
{
}

CProfileStore::CProfileStore(const std::filesystem::path& file, IFileOps* files)
    : m_file(file), m_files(files ? files : &DefaultFileOps())
{
}

std::filesystem::path CProfileStore::LockFile() const
{
    return LockFileOf(m_file);
}

// The caller must hold the profile's lock. True means that the damaged file has been moved away,
// which lets Write start a new document in its place.
bool CProfileStore::SetAsideLocked(const std::string& text) const
{
    // Another writer may have replaced the file meanwhile; set aside only what is still bad.
    std::string now;
    if (m_files->Read(m_file, now) != IFileOps::ReadResult::Ok || now != text || CProfileDocument::Parse(now))
        return false;
    const std::string base = m_file.string() + ".bad-" + Timestamp();
    std::filesystem::path aside = base;
    std::error_code ec;
    // A taken name is followed by the same name with -2, -3 and so on. symlink_status makes a
    // dangling link count as taken too; following the link would report the name as free.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)) && n < 1000; ++n)
        aside = base + "-" + std::to_string(n);
    if (!m_files->Rename(m_file, aside)) {
        PlatformLog("Profile %s could not be read nor set aside; the defaults are used", m_file.c_str());
        return false;
    }
    m_files->SyncFolder(m_file.parent_path());
    const std::string notice = "Profile " + m_file.string() + " could not be read (it is damaged); it was kept as " +
                               aside.string() + " and the defaults are used";
    PlatformLog("%s", notice.c_str());
    std::lock_guard lk(m_noticeMutex);
    // The first notice stays until it is fetched; later ones go to the log alone.
    if (m_notice.empty())
        m_notice = notice;
    return true;
}

std::string CProfileStore::TakeSetAsideNotice()
{
    std::lock_guard lk(m_noticeMutex);
    // Fetching and clearing under one lock hands each notice to a single caller.
    return std::exchange(m_notice, std::string());
}

void CProfileStore::SetAside(const std::string& text) const
{
    CLockFile lock;
    // Without the lock the damaged file stays where it is, and a later read tries again. The lock
    // is given back when this function returns.
    if (m_files->Lock(lock, LockFile(), true) != CLockFile::Result::Acquired)
        return;
    SetAsideLocked(text);
}

// A missing entry and an absent, unreadable or damaged file all give nullopt, so callers cannot
// tell them apart. Load runs without the lock; SetAside takes it only for a file that does not
// parse.
std::optional<std::string> CProfileStore::Read(const std::string& section, const std::string& entry) const
{
    try {
        std::string damaged;
        const auto doc = Load(*m_files, m_file, &damaged);
        if (doc)
            return doc->Get(section, entry);
        if (!damaged.empty())
            SetAside(damaged);
    } catch (...) {
        // Out of memory or similar: a read falls back to the default.
    }
    return std::nullopt;
}

int CProfileStore::GetInt(const std::string& section, const std::string& entry, int def) const
{
    const auto text = Read(section, entry);
    // Text that is no valid number gives def, just as a missing entry does.
    const auto value = text ? ParseInt(*text) : std::nullopt;
    return value ? *value : def;
}

std::string CProfileStore::GetString(const std::string& section, const std::string& entry,
                                     const std::string& def) const
{
    auto text = Read(section, entry);
    return text ? std::move(*text) : def;
}

bool CProfileStore::HasEntry(const std::string& section, const std::string& entry) const
{
    // An entry with an empty value counts as present.
    return Read(section, entry).has_value();
}

bool CProfileStore::Write(const std::string& section, const std::string& entry, const std::string& value)
{
    try {
        ReplaceOptions options;
        options.makeFolder = true;
        const ReplaceResult r = ReplaceFile(
            m_file,
            [&](std::optional<std::string>& out) {
                // Read again under the lock: entries others wrote meanwhile are kept.
                std::string text;
                CProfileDocument doc;
                switch (m_files->Read(m_file, text)) {
                case IFileOps::ReadResult::Absent:
                    // doc stays empty, so the first write creates the profile with this one entry.
                    break;
                case IFileOps::ReadResult::Failed:
                    // Writing now would replace entries we could not see.
                    PlatformLog("Profile %s cannot be read; %s is not written", m_file.c_str(), entry.c_str());
                    return false;
                case IFileOps::ReadResult::Ok:
                    // Once the damaged file is set aside, doc stays empty and the new file starts
                    // with this entry. If it cannot be set aside, the write is declined so that
                    // its text is not overwritten.
                    if (auto parsed = CProfileDocument::Parse(text))
                        doc = std::move(*parsed);
                    else if (!SetAsideLocked(text))
                        return false;
                    break;
                }
                // An unchanged value leaves out empty, so no new text is handed over. A missing
                // entry differs even from an empty value and is still stored.
                if (doc.Get(section, entry) == value)
                    return true;
                // This must come before Set, after which the document is no longer empty.
                if (doc.Empty())
                    doc.AddHeaderComment(kHeaderComment);
                doc.Set(section, entry, value);
                out = doc.Serialize();
                return true;
            },
            options, m_files);
        if (!r.Ok()) {
            if (r.status != ReplaceStatus::Declined)
                PlatformLog("Profile %s: %s", m_file.c_str(), r.Text(m_file).c_str());
            return false;
        }
        if (r.folderNotSynced)
            PlatformLog("Profile %s: the folder cannot be synchronised", m_file.c_str());
        return true;
    } catch (...) {
        // An exception, for example when memory runs out, reaches the caller as the same false as
        // other failures.
        return false;
    }
}

bool CProfileStore::WriteInt(const std::string& section, const std::string& entry, int value)
{
    // ParseInt reads this decimal text back to the same value for every int, negative ones
    // included.
    return Write(section, entry, std::to_string(value));
}

bool CProfileStore::WriteString(const std::string& section, const std::string& entry, const std::string& value)
{
    return Write(section, entry, value);
}

// ---------------------------------------------------------------------------------------
// CMachineProfile

CMachineProfile::CMachineProfile(const std::filesystem::path& file, IFileOps* files)
    : m_file(file), m_files(files ? files : &DefaultFileOps())
{
}

std::filesystem::path CMachineProfile::DefaultFile()
{
    // The folder comes from the resolved layout, so it depends on where the running program lies.
    return CurrentInstallLayout().configurationFolder / "machine.ini";
}

std::optional<std::string> CMachineProfile::Read(const std::string& section, const std::string& entry) const
{
    try {
        std::string damaged;
        if (const auto doc = Load(*m_files, m_file, &damaged))
            return doc->Get(section, entry);
        // The file is neither moved nor changed, so this line is logged again on each read until
        // the file parses.
        if (!damaged.empty())
            PlatformLog("Machine profile %s could not be read; the defaults are used", m_file.c_str());
    } catch (...) {
    }
    return std::nullopt;
}

int CMachineProfile::GetInt(const std::string& section, const std::string& entry, int def) const
{
    const auto text = Read(section, entry);
    const auto value = text ? ParseInt(*text) : std::nullopt;
    return value ? *value : def;
}

std::string CMachineProfile::GetString(const std::string& section, const std::string& entry,
                                       const std::string& def) const
{
    auto text = Read(section, entry);
    return text ? std::move(*text) : def;
}

bool CMachineProfile::HasEntry(const std::string& section, const std::string& entry) const
{
    return Read(section, entry).has_value();
}

// ---------------------------------------------------------------------------------------

CProfileStore& AppProfile()
{
    if (CProfileStore* p = g_appProfile.load())
        return *p;
    // Built at the first call that finds no store set, and its folder is fixed then. A later
    // SetFolderOverride does not move it, so an override has to be set before that call.
    static CProfileStore defaultStore(CProfileStore::DefaultFolder(), kAppProfileName);
    return defaultStore;
}

void SetAppProfile(CProfileStore* profile)
{
    // A null pointer brings back the default store.
    g_appProfile.store(profile);
}

} // namespace platform
