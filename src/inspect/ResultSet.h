#pragma once

#include <mutex>
#include <string>
#include <vector>

// The result lines of one inspection run, shared by every page and written from the pages'
// check threads and the dialog thread. A line is "<check>.result=<value>" (a check's overall
// result) or "<check>.<item>.result=<value>" (one step of a running check). Writing a line
// first removes every line that begins with the same prefix, so there is at most one line
// per prefix and the newest lines come last; a check's overall result therefore also removes
// its item lines.
class CResultSet {
public:
    // Removes the lines that begin with prefix, then appends prefix + ".result=" + value.
    void Write(const std::string& prefix, const std::string& value);
    // Removes every line that begins with prefix.
    void RemoveStartingWith(const std::string& prefix);
    void RemoveAll();

    // The value after "<check>.result=" of the first such line; "" without one.
    std::string OverallValue(const std::string& check) const;
    bool HasOverall(const std::string& check) const;
    // False when any line's text after its first "=" is "NG" (a line without "=", or with
    // nothing before it, is passed over).
    bool IsAllOK() const;
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};
