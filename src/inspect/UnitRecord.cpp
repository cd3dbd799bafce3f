/*
 * Builds the tab-separated line of one inspected unit and appends such lines to a file.
 * UnitRecord::Line starts with UnitRecordHead, adds a field for each name in checks from the
 * result set and ends with the verdict. AppendUnitRecord writes a finished line and reports the
 * empty path that UnitLogFile can return as an error.
 */
#include "inspect/UnitRecord.h"

#include "app/base/AccessCodeTable.h"
#include "app/base/Log.h"
#include "inspect/ResultSet.h"
#include "platform/UserDataFolder.h"
#include "platform/WriteFile.h"

#include <cstdio>

std::string UnitRecordHead(const platform::LocalTime& when, const std::string& role, const std::string& model,
                           const std::string& serial)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day, when.hour,
                  when.minute, when.second);
    return std::string(stamp) + "\t" + role + "\t" + model + "\t" + serial;
}

std::string UnitRecordRoleWord(int role)
{
    // "User = INSPECTOR\n" -> "INSPECTOR".
    std::string line = CAccessCodeTable::RoleLogLine(role);
    const auto eq = line.find("= ");
    // Skips the two characters of "= "; a line without them is kept whole.
    line = eq == std::string::npos ? line : line.substr(eq + 2);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

std::string UnitRecord::Line(const CResultSet& results) const
{
    std::string line = UnitRecordHead(when, role, model, serial);
    bool complete = true;
    for (const auto& check : checks) {
        if (results.HasOverall(check)) {
            line += "\t" + check + ".result=" + results.OverallValue(check);
        } else {
            line += "\t" + check + ".result=none";
            complete = false;
        }
    }
    // IsAllOK looks at every line of the result set, including item lines and checks not listed
    // here, so an NG there also makes the verdict NG.
    line += std::string("\t") + (complete && results.IsAllOK() ? "OK" : "NG") + "\n";
    return line;
}

std::filesystem::path UnitLogFile()
{
    const auto folder = platform::UserDataFolder();
    // An empty folder must not be joined: that would give the relative path units.log, in the
    // working directory.
    return folder.empty() ? std::filesystem::path() : folder / "units.log";
}

bool AppendUnitRecord(const std::filesystem::path& file, const std::string& line, std::string& error)
{
    if (file.empty()) {
        error = "no data folder for units.log (neither XDG_DATA_HOME nor a home folder)";
        LogPrintf("The unit record was not written: %s\n", error.c_str());
        return false;
    }
    const auto r = platform::AppendToFileSynced(file, line);
    if (!r.Ok()) {
        error = r.Text(file);
        LogPrintf("The unit record was not written: %s\n", error.c_str());
        return false;
    }
    return true;
}
