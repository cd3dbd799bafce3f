// A process writing the profile is killed at random moments: the profile must always read
// back whole with the old or the new value, and once it is opened again no temporary file
// may be left beside it. KORVO_KILL_WRITES raises the number of completed writes the run
// goes on to (the long run of `make soak`); the figures are printed in one line.
#include "platform/LockFile.h"
#include "platform/Profile.h"
#include "platform/ProfileDocument.h"
#include "platform/ReplaceFile.h"
#include "platform/SpinWait.h"
#include "support/ForkedChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::CProfileDocument;
using platform::CProfileStore;
using testsupport::CForkedChild;

namespace {

constexpr const char* kSection = "Kill";

// The entry a writer puts down for a value: the value, then a few kilobytes that repeat it,
// so a torn write shows even where the text still parses.
std::string RecordOf(std::uint32_t value)
{
    std::string record = std::to_string(value) + "|";
    const std::string word = std::to_string(value) + ";";
    while (record.size() < 3000)
        record += word;
    return record;
}

// The value of a whole record; nothing for a record that is not one.
std::optional<std::uint32_t> ValueOf(const std::string& record)
{
    const auto bar = record.find('|');
    if (bar == std::string::npos || bar == 0 || bar > 9 ||
        record.find_first_not_of("0123456789") < bar)
        return std::nullopt;
    const auto value = static_cast<std::uint32_t>(std::stoul(record.substr(0, bar)));
    return RecordOf(value) == record ? std::optional<std::uint32_t>(value) : std::nullopt;
}

std::string ReadWhole(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The writer: counts on from the value it finds, one completed write at a time, and tells
// the parent each value that is in place.
int WriteForever(const fs::path& file, CForkedChild& self)
{
    CProfileStore store(file);
    const std::string found = store.GetString(kSection, "Count", "");
    std::uint32_t value = found.empty() ? 0 : ValueOf(found).value_or(0);
    for (;;) {
        ++value;
        if (!store.WriteString(kSection, "Count", RecordOf(value)))
            return 2;
        if (!self.Report(value))
            return 3;
    }
}

struct KillFigures {
    int kills = 0;
    long writes = 0;
    int temporariesFound = 0; // rounds whose kill left a temporary (removed at the next open)
    std::vector<std::string> failures;
};

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// Kills a writer `kills` times, and more until `writes` writes have been completed.
KillFigures RunKills(const fs::path& dir, int kills, long writes, std::uint32_t seed)
{
    KillFigures f;
    const fs::path file = dir / "Tool.ini";
    std::mt19937 random(seed);
    std::uint32_t value = 0; // what the file holds
    while (f.kills < kills || f.writes < writes) {
        auto child = CForkedChild::Start([&](CForkedChild& self) { return WriteForever(file, self); });
        if (!child) {
            f.failures.push_back("cannot start a writer");
            return f;
        }
        // A random moment: after 0 to 2 completed writes, then a random number of pauses
        // (about the time of a write at most), so the kill falls in every step of a write.
        std::uint32_t reported = value;
        const int waitFor = std::uniform_int_distribution<int>(0, 2)(random);
        for (int i = 0; i < waitFor; ++i)
            if (const auto r = child->NextReport())
                reported = *r;
        const int pauses = std::uniform_int_distribution<int>(0, 20000)(random);
        for (int i = 0; i < pauses; ++i)
            platform::CpuRelax();
        child->Kill();
        const CForkedChild::Ended ended = child->Wait();
        while (const auto r = child->NextReport())
            reported = *r;
        ++f.kills;
        const std::string round = "kill " + std::to_string(f.kills) + ": ";
        if (!ended.killed) {
            f.failures.push_back(round + "the writer ended by itself, code " + std::to_string(ended.exitCode));
            return f;
        }

        // The file as any reader finds it: whole, with the last reported value or the one after.
        const auto doc = CProfileDocument::Parse(ReadWhole(file));
        if (!doc) {
            f.failures.push_back(round + "the profile does not parse");
            return f;
        }
        const auto record = doc->Get(kSection, "Count");
        const std::optional<std::uint32_t> held = record ? ValueOf(*record) : std::optional<std::uint32_t>(0);
        if (!held) {
            f.failures.push_back(round + "the entry is torn");
            return f;
        }
        const std::uint32_t now = *held;
        if (now != reported && now != reported + 1)
            f.failures.push_back(round + "holds " + std::to_string(now) + " after " + std::to_string(reported) +
                                 " was written");
        f.writes += now - value;
        value = now;

        // The next open tidies what the killed writer left; nothing else is ever left.
        bool temporary = false;
        for (const std::string& name : Names(dir))
            temporary = temporary || name.rfind("Tool.ini.tmp-", 0) == 0;
        f.temporariesFound += temporary;
        CProfileStore(file).Tidy();
        for (const std::string& name : Names(dir))
            if (name != "Tool.ini" && name != "Tool.ini.lock")
                f.failures.push_back(round + name + " is left after the next open");
        if (!f.failures.empty())
            return f;
    }
    return f;
}

class ProfileKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "profile-kill-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(ProfileKill, KilledWriterLeavesAWholeProfileAndNoTemporaryAfterTheNextOpen)
{
    long writes = 0;
    if (const char* w = std::getenv("KORVO_KILL_WRITES"))
        writes = std::strtol(w, nullptr, 10);
    const std::uint32_t seed = 20261214;
    const KillFigures f = RunKills(m_dir, 40, writes, seed);
    std::cout << "profile kill: kills " << f.kills << ", writes " << f.writes << ", temporaries left by kills "
              << f.temporariesFound << " (removed at the next open), failures " << f.failures.size() << " (seed "
              << seed << ")\n";
    for (const std::string& failure : f.failures)
        ADD_FAILURE() << failure;
    EXPECT_GE(f.kills, 40);
    EXPECT_GE(f.writes, writes);
}

// A temporary beside the profile while a writer holds the lock may be that writer's: the
// next open leaves it alone. Once the lock is free it goes.
TEST_F(ProfileKill, TheNextOpenLeavesALiveWritersTemporaryAlone)
{
    const fs::path file = m_dir / "Tool.ini";
    std::ofstream(m_dir / "Tool.ini.tmp-Ab12Cd") << "being written";
    auto holder = CForkedChild::Start([&](CForkedChild& self) {
        platform::CLockFile lock;
        if (lock.TryLock(platform::LockFileOf(file)) != platform::CLockFile::Result::Acquired)
            return 1;
        self.Report(1);
        for (;;)
            platform::CpuRelax(); // holds the lock until killed
    });
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->NextReport(), std::optional<std::uint32_t>(1));
    CProfileStore(file).Tidy();
    EXPECT_TRUE(fs::exists(m_dir / "Tool.ini.tmp-Ab12Cd"));
    holder->Kill();
    holder->Wait();
    CProfileStore(file).Tidy();
    EXPECT_FALSE(fs::exists(m_dir / "Tool.ini.tmp-Ab12Cd"));
}

} // namespace
