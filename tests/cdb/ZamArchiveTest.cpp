#include "cdb/ZamArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

// The records save through one store; the test looks and meddles through a second store on
// the same file, so a write that should not happen shows as a lost outside change.
class ZamArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/korvo-archive-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        m_store = std::make_unique<platform::CProfileStore>(m_dir, "Tool");
        m_other = std::make_unique<platform::CProfileStore>(m_dir, "Tool");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
    std::unique_ptr<platform::CProfileStore> m_store, m_other;
};

TEST_F(ZamArchiveTest, LongIsWrittenBackOnlyWhenChanged)
{
    const struct {
        const char* name;
        std::optional<int> inProfile; // the entry before loading; none: absent
        int def, loaded, set;
        bool written;
    } cases[] = {
        {"loaded 5, set to 5", 5, 0, 5, 5, false},
        {"loaded 5, set to 6", 5, 0, 5, 6, true},
        {"absent: default, unchanged", std::nullopt, 3, 3, 3, false},
        {"absent: default, changed", std::nullopt, 3, 3, -4, true},
    };
    int entry = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "Key" + std::to_string(entry++);
        if (c.inProfile) {
            ASSERT_TRUE(m_other->WriteInt("Scanner", key, *c.inProfile));
        }

        CZamArchiveLong value;
        EXPECT_EQ(LoadLong(value, "Scanner", key, c.def, *m_store), c.loaded);
        EXPECT_EQ(value.GetStored(), c.loaded);
        EXPECT_EQ(value.GetSection(), "Scanner");
        EXPECT_EQ(value.GetKey(), key);
        value.Set(c.set + 1); // a value set away and back again counts as unchanged
        value.Set(c.set);
        EXPECT_EQ(value.IsChanged(), c.written);

        // Two saves with an outside change between them: a changed value is written at
        // every save (the loaded value is not updated), an unchanged one never.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(m_other->WriteInt("Scanner", key, 1000 + round));
            EXPECT_TRUE(SaveLong(value, *m_store));
            EXPECT_EQ(m_other->GetInt("Scanner", key, -1), c.written ? c.set : 1000 + round);
        }
        EXPECT_EQ(value.GetStored(), c.loaded);
    }
}

TEST_F(ZamArchiveTest, StringIsWrittenBackOnlyWhenChanged)
{
    const struct {
        const char* name;
        std::optional<std::string> inProfile;
        std::string def, loaded, set;
        bool written;
    } cases[] = {
        {"same text", std::string("C:/fw/a.mot"), "", "C:/fw/a.mot", "C:/fw/a.mot", false},
        {"case differs", std::string("a.mot"), "", "a.mot", "A.mot", true},
        {"absent, default kept", std::nullopt, "none", "none", "none", false},
        {"absent, emptied", std::nullopt, "none", "none", "", true},
        {"text with = [ ] and blanks", std::nullopt, "", "", " a=b [c] ", true},
    };
    int entry = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "Key" + std::to_string(entry++);
        if (c.inProfile) {
            ASSERT_TRUE(m_other->WriteString("Firm Load", key, *c.inProfile));
        }

        CZamArchiveString value;
        EXPECT_EQ(LoadString(value, "Firm Load", key, c.def, *m_store), c.loaded);
        value.Set(c.set);
        EXPECT_EQ(value.IsChanged(), c.written);
        for (int round = 0; round < 2; ++round) {
            const std::string outside = "outside " + std::to_string(round);
            ASSERT_TRUE(m_other->WriteString("Firm Load", key, outside));
            EXPECT_TRUE(SaveString(value, *m_store));
            EXPECT_EQ(m_other->GetString("Firm Load", key, "?"), c.written ? c.set : outside);
        }
    }
}

} // namespace
