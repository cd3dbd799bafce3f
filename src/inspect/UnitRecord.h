#pragma once

#include "platform/Clock.h"

#include <filesystem>
#include <string>
#include <vector>

class CResultSet;

// One line of "units.log" per inspected unit: date and time, role, model, serial number,
// the overall line of every check of the run, and the verdict, separated by tabs.
struct UnitRecord {
    platform::LocalTime when;
    std::string role;   // the role word of the log ("INSPECTOR")
    std::string model;  // "QF-7410A"
    std::string serial;
    std::vector<std::string> checks; // the check names the run had pages for, in order

    // The line (ended by "\n"). A check without an overall result is written as
    // "<check>.result=none", and makes the verdict NG: a unit that was not inspected
    // completely has not passed.
    std::string Line(const CResultSet& results) const;
};

// The start of every unit's line: date and time, role, model and serial number, separated by
// tabs (no tab after the serial number).
std::string UnitRecordHead(const platform::LocalTime& when, const std::string& role, const std::string& model,
                           const std::string& serial);
// The role word the log gives a role ("INSPECTOR" for 3, "FACTORY" for 5).
std::string UnitRecordRoleWord(int role);

// The log's place: "units.log" in the user's data folder of the tool.
std::filesystem::path UnitLogFile();
// Appends the record's line and flushes it to the disk. False (with a log line) when it could
// not be written.
bool AppendUnitRecord(const std::filesystem::path& file, const std::string& line, std::string& error);
