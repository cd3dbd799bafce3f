#include "app/base/AccessCodeTable.h"
#include "platform/FdWrite.h"

#include "app/base/Log.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr unsigned kMaxIterations = 100000000;

std::mutex g_overrideLock;
std::optional<std::filesystem::path> g_override;

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> FromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

[[maybe_unused]] std::string ProgramPath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

[[maybe_unused]] bool IsUnder(const std::string& path, const std::string& dir)
{
    return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

std::optional<AccessCodeEntry> ParseLine(const std::string& line)
{
    std::istringstream in(line);
    std::string role, scheme, iterations, salt, hash, extra;
    if (!(in >> role >> scheme >> iterations >> salt >> hash) || (in >> extra) || scheme != kScheme)
        return std::nullopt;
    AccessCodeEntry e;
    char* end = nullptr;
    const long r = std::strtol(role.c_str(), &end, 10);
    if (*end != '\0' || !CAccessCodeTable::IsValidRole(static_cast<int>(r)))
        return std::nullopt;
    e.role = static_cast<int>(r);
    const unsigned long it = std::strtoul(iterations.c_str(), &end, 10);
    if (*end != '\0' || iterations[0] == '-' || it == 0 || it > kMaxIterations)
        return std::nullopt;
    e.iterations = static_cast<unsigned>(it);
    auto s = FromHex(salt), h = FromHex(hash);
    if (!s || s->empty() || !h || h->size() != kHashBytes)
        return std::nullopt;
    e.salt = *s;
    e.hash = *h;
    return e;
}

bool SyncFolder(const std::filesystem::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::filesystem::path FolderOf(const std::filesystem::path& file)
{
    const auto parent = file.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

} // namespace

std::filesystem::path CAccessCodeTable::ConfigurationFolder()
{
    return std::filesystem::path("/etc") / KORVO_PRODUCT;
}

std::filesystem::path CAccessCodeTable::DefaultFile()
{
    {
        std::lock_guard lock(g_overrideLock);
        if (g_override)
            return *g_override;
    }
#if defined(KORVO_BINARY_DIR)
    if (IsUnder(ProgramPath(), KORVO_BINARY_DIR))
        return std::filesystem::path(KORVO_BINARY_DIR) / "access-codes";
#endif
    return ConfigurationFolder() / "access-codes";
}

void CAccessCodeTable::SetFileOverride(std::optional<std::filesystem::path> file)
{
    std::lock_guard lock(g_overrideLock);
    g_override = std::move(file);
}

std::string CAccessCodeTable::UpperCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool CAccessCodeTable::IsValidCode(const std::string& upperCode)
{
    if (upperCode.empty() || upperCode.size() > static_cast<std::size_t>(kMaxCodeLength))
        return false;
    for (char c : upperCode)
        if (c <= ' ' || c > '~' || (c >= 'a' && c <= 'z'))
            return false;
    return true;
}

const char* CAccessCodeTable::RoleLogLine(int role)
{
    switch (role) {
    case 1: return "User = SERVICE\n";
    case 3: return "User = INSPECTOR\n";
    case 4: return "User = None\n";
    case 5: return "User = FACTORY\n";
    case 6: return "User = ADMIN\n";
    default: return "";
    }
}

bool CAccessCodeTable::IsValidRole(int role)
{
    return role == 1 || role == 3 || role == 4 || role == 5 || role == 6;
}

std::string CAccessCodeTable::Hash(const std::string& code, const std::string& salt, unsigned iterations)
{
    unsigned char out[kHashBytes];
    if (iterations == 0 || iterations > kMaxIterations ||
        PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), sizeof out, out) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

AccessCodeEntry CAccessCodeTable::MakeEntry(const std::string& upperCode, int role, unsigned iterations)
{
    AccessCodeEntry e;
    e.role = role;
    e.iterations = iterations;
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, sizeof salt) != 1)
        return {}; // no entropy: an entry without hash, which never matches and is not saved
    e.salt.assign(reinterpret_cast<const char*>(salt), sizeof salt);
    e.hash = Hash(upperCode, e.salt, iterations);
    return e;
}

bool CAccessCodeTable::Matches(const AccessCodeEntry& entry, const std::string& upperText)
{
    const std::string h = Hash(upperText, entry.salt, entry.iterations);
    return h.size() == kHashBytes && entry.hash.size() == kHashBytes &&
           CRYPTO_memcmp(h.data(), entry.hash.data(), kHashBytes) == 0;
}

bool CAccessCodeTable::Load(const std::filesystem::path& file)
{
    m_entries.clear();
    m_skipped = 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LogPrintf("Access codes: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st{};
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        // Anyone who can change the table can give themselves any role.
        LogPrintf("Access codes: %s ignored: it is not a file that only its owner can change\n", file.c_str());
        return false;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) {
        LogPrintf("Access codes: cannot read %s\n", file.c_str());
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (auto e = ParseLine(line)) {
            m_entries.push_back(std::move(*e));
        } else {
            ++m_skipped;
            LogPrintf("Access codes: %s line %d does not read and is skipped\n", file.c_str(), number);
        }
    }
    return true;
}

bool CAccessCodeTable::Save(const std::filesystem::path& file, std::string& whyNot) const
{
    std::string text = "# Access codes of korvotool: role, then the code's salted PBKDF2-HMAC-SHA256.\n"
                       "# Only the administrator changes it (korvotool's access-code option); the first match wins.\n";
    for (const auto& e : m_entries) {
        if (e.hash.size() != kHashBytes || e.salt.empty()) {
            whyNot = "an entry has no hash";
            return false;
        }
        text += std::to_string(e.role) + " " + kScheme + " " + std::to_string(e.iterations) + " " +
                ToHex(e.salt) + " " + ToHex(e.hash) + "\n";
    }
    const std::filesystem::path dir = FolderOf(file);
    std::string tmp = (dir / (file.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        whyNot = "cannot create a file in " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0644) == 0 && platform::WriteAll(fd, text.data(), text.size());
    ok = ok && ::fsync(fd) == 0;
    const int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        whyNot = "cannot write " + file.string() + ": " + std::strerror(ok ? errno : err);
        ::unlink(tmp.c_str());
        return false;
    }
    SyncFolder(dir);
    return true;
}

int CAccessCodeTable::Lookup(const std::string& supplied) const
{
    const std::string text = UpperCase(supplied);
    if (!IsValidCode(text))
        return 0; // cannot equal any code; spares the hashing
    for (const auto& e : m_entries)
        if (Matches(e, text))
            return e.role;
    return 0;
}

int CAccessCodeTable::Find(const std::string& upperCode) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (Matches(m_entries[i], upperCode))
            return static_cast<int>(i);
    return -1;
}

bool CAccessCodeTable::SetCode(const std::string& code, int role, std::string& whyNot, unsigned iterations)
{
    const std::string upper = UpperCase(code);
    if (!IsValidCode(upper)) {
        whyNot = "a code is 1 to 64 printable characters without blanks";
        return false;
    }
    if (!IsValidRole(role)) {
        whyNot = "the role must be 1, 3, 4, 5 or 6";
        return false;
    }
    AccessCodeEntry entry = MakeEntry(upper, role, iterations);
    if (entry.hash.empty()) {
        whyNot = "the code could not be hashed";
        return false;
    }
    const int at = Find(upper);
    if (at >= 0)
        m_entries[static_cast<std::size_t>(at)] = std::move(entry);
    else
        m_entries.push_back(std::move(entry));
    return true;
}

bool CAccessCodeTable::ChangeCode(const std::string& oldCode, const std::string& newCode, std::string& whyNot,
                                  unsigned iterations)
{
    const std::string upperNew = UpperCase(newCode);
    if (!IsValidCode(upperNew)) {
        whyNot = "a code is 1 to 64 printable characters without blanks";
        return false;
    }
    const int at = Find(UpperCase(oldCode));
    if (at < 0) {
        whyNot = "the table has no such code";
        return false;
    }
    if (Find(upperNew) >= 0) {
        whyNot = "the table has the new code already";
        return false;
    }
    auto& slot = m_entries[static_cast<std::size_t>(at)];
    AccessCodeEntry entry = MakeEntry(upperNew, slot.role, iterations);
    if (entry.hash.empty()) {
        whyNot = "the code could not be hashed";
        return false;
    }
    slot = std::move(entry);
    return true;
}

bool CAccessCodeTable::RemoveCode(const std::string& code, std::string& whyNot)
{
    const int at = Find(UpperCase(code));
    if (at < 0) {
        whyNot = "the table has no such code";
        return false;
    }
    m_entries.erase(m_entries.begin() + at);
    return true;
}

bool UpdateAccessCodeFile(const std::filesystem::path& file,
                          const std::function<bool(CAccessCodeTable&, std::string& whyNot)>& change,
                          std::string& whyNot)
{
    const std::filesystem::path dir = FolderOf(file);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        whyNot = "cannot open " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); } // closing drops the lock
    } unlock{dirFd};
    if (::flock(dirFd, LOCK_EX | LOCK_NB) != 0) {
        whyNot = errno == EWOULDBLOCK ? "another change of the access codes is in progress"
                                      : std::string("cannot lock ") + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    CAccessCodeTable table;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        if (!table.Load(file)) {
            whyNot = "cannot read " + file.string() + " (see the log)";
            return false;
        }
        if (table.SkippedLines() > 0) {
            // Saving would drop them; the administrator mends the file first.
            whyNot = file.string() + " has lines that do not read";
            return false;
        }
    }
    if (!change(table, whyNot))
        return false;
    return table.Save(file, whyNot);
}
