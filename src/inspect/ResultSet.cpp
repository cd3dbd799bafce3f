/*
 * Keeps the result lines as plain strings in write order and answers queries by scanning them from
 * the front. Each query locks m_lock for its own scan only, so two queries in a row may see
 * different lists. Lines hands out a copy, which later writes do not change.
 */
#include "inspect/ResultSet.h"

#include <algorithm>

namespace {

bool StartsWith(const std::string& line, const std::string& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void CResultSet::RemoveStartingWith(const std::string& prefix)
{
    std::lock_guard lk(m_lock);
    std::erase_if(m_lines, [&](const std::string& line) { return StartsWith(line, prefix); });
}

void CResultSet::Write(const std::string& prefix, const std::string& value)
{
    // RemoveStartingWith locks m_lock itself and std::mutex is not recursive, so this call has to
    // come before the lock below.
    RemoveStartingWith(prefix);
    std::lock_guard lk(m_lock);
    m_lines.push_back(prefix + ".result=" + value);
}

void CResultSet::RemoveAll()
{
    std::lock_guard lk(m_lock);
    m_lines.clear();
}

std::string CResultSet::OverallValue(const std::string& check) const
{
    const std::string prefix = check + ".result=";
    std::lock_guard lk(m_lock);
    for (const auto& line : m_lines)
        if (StartsWith(line, prefix))
            return line.substr(prefix.size());
    return {};
}

bool CResultSet::HasOverall(const std::string& check) const
{
    const std::string prefix = check + ".result=";
    std::lock_guard lk(m_lock);
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& l) { return StartsWith(l, prefix); });
}

bool CResultSet::IsAllOK() const
{
    std::lock_guard lk(m_lock);
    for (const auto& line : m_lines) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        // The text has to be exactly NG: "A.result=NG" gives false, "A.result=NG2" does not. An
        // empty list gives true.
        if (line.compare(eq + 1, std::string::npos, "NG") == 0)
            return false;
    }
    return true;
}

std::vector<std::string> CResultSet::Lines() const
{
    std::lock_guard lk(m_lock);
    return m_lines;
}
