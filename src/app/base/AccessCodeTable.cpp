/*
 * Maps access codes to user roles through a text file that holds a salted PBKDF2 hash for each
 * code instead of the code itself. Load turns lines into entries, Lookup hashes the supplied text
 * against them in file order, and Text writes them back. Codes are brought to upper case before
 * hashing, so case does not matter to the user. Changes to the file go through
 * UpdateAccessCodeFile, which loads, edits and composes the table while the file's lock is held.
 */
#include "app/base/AccessCodeTable.h"

#include "app/base/Log.h"
#include "platform/HexText.h"
#include "platform/InstallLayout.h"
#include "platform/ReplaceFile.h"
#include "platform/TrustedFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
// The salt length applies to new entries; a line read from the file may carry a salt of any length
// but zero.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// The limit stops a table line from demanding endless hashing, and it keeps the count within int,
// as the OpenSSL call needs.
constexpr unsigned kMaxIterations = 100000000;

// Guards g_override, which is shared by the whole process.
std::mutex g_overrideLock;
std::optional<std::filesystem::path> g_override;

// Reads one line of five fields parted by blanks: role, scheme, iterations, salt and hash, the
// last two in hex. Any deviation rejects the whole line, so an entry is never half filled.
std::optional<AccessCodeEntry> ParseLine(const std::string& line)
{
    std::istringstream in(line);
    std::string role, scheme, iterations, salt, hash, extra;
    // A sixth field is an error too, so trailing text such as a remark after the hash makes the
    // line unreadable.
    if (!(in >> role >> scheme >> iterations >> salt >> hash) || (in >> extra) || scheme != kScheme)
        return std::nullopt;
    AccessCodeEntry e;
    char* end = nullptr;
    const long r = std::strtol(role.c_str(), &end, 10);
    if (*end != '\0' || !CAccessCodeTable::IsValidRole(static_cast<int>(r)))
        return std::nullopt;
    e.role = static_cast<int>(r);
    const unsigned long it = std::strtoul(iterations.c_str(), &end, 10);
    // strtoul accepts a minus sign and wraps the value round, so the sign is refused by hand. The
    // end check refuses text such as "1000x".
    if (*end != '\0' || iterations[0] == '-' || it == 0 || it > kMaxIterations)
        return std::nullopt;
    e.iterations = static_cast<unsigned>(it);
    auto s = platform::HexToBytes(salt), h = platform::HexToBytes(hash);
    // A hash of another length could never match, so it is refused here rather than kept as a dead
    // entry.
    if (!s || s->empty() || !h || h->size() != kHashBytes)
        return std::nullopt;
    e.salt = *s;
    e.hash = *h;
    return e;
}

// The table is read whole.
constexpr std::size_t kTableLimit = SIZE_MAX;

} // namespace

std::filesystem::path CAccessCodeTable::ConfigurationFolder()
{
    return platform::CurrentInstallLayout().configurationFolder;
}

// An override, when set, wins over the installation's path. It is copied out under the lock, so a
// change on another thread cannot disturb the result.
std::filesystem::path CAccessCodeTable::DefaultFile()
{
    {
        std::lock_guard lock(g_overrideLock);
        if (g_override)
            return *g_override;
    }
    return platform::CurrentInstallLayout().accessCodeTable;
}

void CAccessCodeTable::SetFileOverride(std::optional<std::filesystem::path> file)
{
    std::lock_guard lock(g_overrideLock);
    g_override = std::move(file);
}

// Changes a to z only and ignores the locale. Stored hashes depend on this exact result, so a
// different conversion would make existing codes stop matching.
std::string CAccessCodeTable::UpperCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Expects text that has been through UpperCase: lower-case letters are refused. Blanks, control
// characters and bytes outside ASCII are refused as well, whether char is signed or not.
bool CAccessCodeTable::IsValidCode(const std::string& upperCode)
{
    if (upperCode.empty() || upperCode.size() > static_cast<std::size_t>(kMaxCodeLength))
        return false;
    for (char c : upperCode)
        if (c <= ' ' || c > '~' || (c >= 'a' && c <= 'z'))
            return false;
    return true;
}

// An unknown role, including the 0 that Lookup returns for no match, gives an empty text.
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

// Derives the 32 raw hash bytes, or an empty string when the iteration count is out of range or
// OpenSSL fails. Callers must treat empty as failure.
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

// Draws a new salt each time, so storing the same code twice gives two different hashes.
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

// The size tests come first because Hash returns an empty string on failure; two empty hashes must
// not count as equal. CRYPTO_memcmp takes the same time wherever the bytes differ.
bool CAccessCodeTable::Matches(const AccessCodeEntry& entry, const std::string& upperText)
{
    const std::string h = Hash(upperText, entry.salt, entry.iterations);
    return h.size() == kHashBytes && entry.hash.size() == kHashBytes &&
           CRYPTO_memcmp(h.data(), entry.hash.data(), kHashBytes) == 0;
}

bool CAccessCodeTable::Load(const std::filesystem::path& file)
{
    // The old entries go before the file is read, so a failed load leaves an empty table that
    // grants no role, not the previous one.
    m_entries.clear();
    m_skipped = 0;
    const platform::TrustedText read = platform::ReadTrustedFile(file, platform::FileTrust::OwnerWrites, kTableLimit);
    switch (read.result) {
    case platform::TrustedRead::Ok: break;
    case platform::TrustedRead::Untrusted:
        // Anyone who can change the table can give themselves any role.
        LogPrintf("Access codes: %s ignored: it is not a file that only its owner can change\n", file.c_str());
        return false;
    case platform::TrustedRead::Absent:
    case platform::TrustedRead::Failed:
        LogPrintf("Access codes: cannot read %s: %s\n", file.c_str(), read.whyNot.c_str());
        return false;
    }
    const std::string& text = read.text;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A carriage return counts as blank, so empty lines in a file with Windows line ends are
        // passed over. Such lines and # lines are not counted as skipped.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (auto e = ParseLine(line)) {
            m_entries.push_back(std::move(*e));
        } else {
            // One bad line does not fail the load, so the other codes keep working. The count lets
            // UpdateAccessCodeFile refuse to rewrite such a file.
            ++m_skipped;
            LogPrintf("Access codes: %s line %d does not read and is skipped\n", file.c_str(), number);
        }
    }
    return true;
}

std::optional<std::string> CAccessCodeTable::Text(std::string& whyNot) const
{
    // Load passes over these two lines. Other # lines in the file are not kept in the entries, so
    // a rewrite drops them.
    std::string text = "# Access codes of korvotool: role, then the code's salted PBKDF2-HMAC-SHA256.\n"
                       "# Only the administrator changes it (korvotool's access-code option); the first match wins.\n";
    for (const auto& e : m_entries) {
        // A single incomplete entry stops the whole text, as ParseLine would reject its line on
        // the next load.
        if (e.hash.size() != kHashBytes || e.salt.empty()) {
            whyNot = "an entry has no hash";
            return std::nullopt;
        }
        text += std::to_string(e.role) + " " + kScheme + " " + std::to_string(e.iterations) + " " +
                platform::BytesToHex(e.salt) + " " + platform::BytesToHex(e.hash) + "\n";
    }
    return text;
}

bool CAccessCodeTable::Save(const std::filesystem::path& file, std::string& whyNot) const
{
    const std::optional<std::string> text = Text(whyNot);
    if (!text)
        return false;
    // Readable by all (the tool reads it as any user), changed only by its owner.
    platform::ReplaceOptions options;
    options.mode = 0644;
    const platform::ReplaceResult r = platform::ReplaceFile(file, *text, options);
    if (!r.Ok()) {
        whyNot = r.Text(file);
        return false;
    }
    return true;
}

// Returns the role of the first matching entry, or 0 for none. Each entry tried costs a full key
// derivation with its own salt and count, so the time grows with the table.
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

// Each entry has its own salt, so a code cannot be found by comparing stored hashes; it is hashed
// anew for each entry. The caller must pass upper case.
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
    // The entry is made before the table is touched, so a failed hash leaves the table as it was.
    AccessCodeEntry entry = MakeEntry(upper, role, iterations);
    if (entry.hash.empty()) {
        whyNot = "the code could not be hashed";
        return false;
    }
    // Replacing the first match in place makes the new role take effect even if the same code
    // stands again further down, since Lookup stops at the first match.
    const int at = Find(upper);
    if (at >= 0)
        m_entries[static_cast<std::size_t>(at)] = std::move(entry);
    else
        m_entries.push_back(std::move(entry));
    return true;
}

// Replaces a code but keeps its role and its place in the table.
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
    // Case is ignored here too: changing "abc" to "ABC" is refused, because the table already
    // holds that code.
    if (Find(upperNew) >= 0) {
        whyNot = "the table has the new code already";
        return false;
    }
    auto& slot = m_entries[static_cast<std::size_t>(at)];
    // The role is read from the slot before the slot is overwritten below.
    AccessCodeEntry entry = MakeEntry(upperNew, slot.role, iterations);
    if (entry.hash.empty()) {
        whyNot = "the code could not be hashed";
        return false;
    }
    slot = std::move(entry);
    return true;
}

// Removes the first match only; the entries after it move up and keep their order.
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
    // The whole read-change-write holds the table's lock; a second administrator at the same
    // moment is told, not made to wait.
    platform::ReplaceOptions options;
    options.mode = 0644;
    options.waitForLock = false;
    const platform::ReplaceResult r = platform::ReplaceFile(
        file,
        [&](std::optional<std::string>& text) {
            CAccessCodeTable table;
            std::error_code ec;
            // With no file yet, the change starts from an empty table, so the first code stored
            // can create the file.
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
            // The new text is composed completely before it replaces the old, so an entry that
            // cannot be written ends the update with whyNot set by Text.
            std::optional<std::string> composed = table.Text(whyNot);
            if (!composed)
                return false;
            text = std::move(composed);
            return true;
        },
        options);
    if (r.status == platform::ReplaceStatus::Busy) {
        whyNot = "another change of the access codes is in progress";
        return false;
    }
    // For Declined, whyNot is left as the callback set it, since that names the real cause; other
    // failures get the text of the file operation.
    if (!r.Ok() && r.status != platform::ReplaceStatus::Declined)
        whyNot = r.Text(file);
    return r.Ok();
}
