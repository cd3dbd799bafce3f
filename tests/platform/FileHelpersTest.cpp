/*
 * Checks small helpers for hexadecimal text, for paths derived from the running program, and for
 * reading files under conditions on their type and permissions. The text, path and status checks
 * work on literal values, while the reading tests create real files, a folder and FIFOs in a
 * temporary directory made anew for each test.
 */
#include "platform/HexText.h"
#include "platform/ProgramPath.h"
#include "platform/TrustedFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(HexText, ParsesOnlyWholeFieldsOfHexDigits)
{
    // Too many digits are refused, not cut off: five digits fail a limit of four. Nine digits fail
    // although the limit allows them, because the value has to fit in 32 bits.
    struct Case {
        const char* text;
        std::size_t maxDigits;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0", 8, 0u},           {"35CA", 4, 0x35CAu},     {"35ca", 4, 0x35CAu},    {"FFFFFFFF", 8, 0xFFFFFFFFu},
        {"", 8, std::nullopt},  {"12345", 4, std::nullopt}, {"1G", 8, std::nullopt}, {" 1", 8, std::nullopt},
        {"-1", 8, std::nullopt}, {"0x10", 8, std::nullopt}, {"123456789", 9, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ParseHex(c.text, c.maxDigits), c.value) << c.text;
    // The limit counts the digits after the prefix, so these six characters pass with a limit of
    // 4.
    EXPECT_EQ(platform::ParseHexWithPrefix("0x0741", 4), 0x0741u);
    EXPECT_EQ(platform::ParseHexWithPrefix("0X41", 4), 0x41u);
    EXPECT_EQ(platform::ParseHexWithPrefix("0x", 4), std::nullopt);
    EXPECT_EQ(platform::ParseHexWithPrefix("0x12345", 4), std::nullopt);
}

TEST(HexText, BytesRoundTrip)
{
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string bytes("\x00\x7F\x80\xFF\x0a", 5);
    EXPECT_EQ(platform::BytesToHex(bytes), "007f80ff0a");
    EXPECT_EQ(platform::HexToBytes("007F80ff0A"), bytes);
    // An odd number of digits leaves half a byte, so the text is refused as a whole.
    EXPECT_EQ(platform::HexToBytes("abc"), std::nullopt);
    EXPECT_EQ(platform::HexToBytes("zz"), std::nullopt);
    // Empty text is valid and gives an empty string, which callers must keep apart from the
    // nullopt for bad text.
    EXPECT_EQ(platform::HexToBytes(""), std::string());
}

TEST(ProgramPath, FilesNamedAfterTheProgram)
{
    // The order is that of preference in the list: beside the program first, then the common
    // folder.
    EXPECT_EQ(platform::ProgramFileCandidates("/opt/k/bin/korvotool", ".ini", "/etc/korvotool"),
              (std::vector<fs::path>{"/opt/k/bin/korvotool.ini", "/etc/korvotool/korvotool.ini"}));
    EXPECT_TRUE(platform::ProgramFileCandidates("", ".KEY", "/etc/korvotool").empty());
    // Ties the test to the name of its executable; renaming that target breaks this line.
    EXPECT_EQ(platform::CurrentProgramPath().filename(), "test_platform");
    EXPECT_TRUE(platform::IsInsideFolder("/a/b/c", "/a/b"));
    // Whole path components are compared. As plain text "/a/b" is a prefix of "/a/bc", but the
    // folders are siblings.
    EXPECT_FALSE(platform::IsInsideFolder("/a/bc", "/a/b"));
    EXPECT_FALSE(platform::IsInsideFolder("/a/b", "/a/b"));
    EXPECT_FALSE(platform::IsInsideFolder("/a/b/c", ""));
}

TEST(TrustedFile, OwnerWritesAcceptsReadersButNoOtherWriters)
{
    const uid_t me = 1000;
    // The write bits of group and others decide: 0664 fails through the group's, 0646 through the
    // others'. A file of user 1001 passes, so this mode does not insist on the owner being the
    // caller. The directory fails by its type, though its bits would do.
    struct Case {
        uid_t owner;
        mode_t mode;
        bool ok;
    } cases[] = {
        {me, S_IFREG | 0644, true},  {0, S_IFREG | 0644, true},  {1001, S_IFREG | 0600, true},
        {me, S_IFREG | 0664, false}, {0, S_IFREG | 0646, false}, {me, S_IFDIR | 0755, false},
    };
    for (const auto& c : cases) {
        // The status is made up in memory, so owners such as root can be tried without the rights
        // to create their files.
        struct stat st{};
        st.st_uid = c.owner;
        st.st_mode = c.mode;
        std::string why;
        EXPECT_EQ(platform::IsTrustedFile(st, me, platform::FileTrust::OwnerWrites, why), c.ok)
            << c.owner << " " << std::oct << c.mode;
        // A reason is given exactly when the answer is no.
        EXPECT_EQ(why.empty(), c.ok);
    }
}

class FileReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the string holds the real folder name
        // afterwards.
        std::string tmpl = ::testing::TempDir() + "fileread-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Make(const std::string& name, const std::string& text, mode_t mode)
    {
        const fs::path p = dir / name;
        // The temporary stream closes at the end of this statement, so the text is written before
        // the mode changes. Setting the mode separately gives the exact bits, whatever the umask
        // took away at creation.
        std::ofstream(p, std::ios::binary) << text;
        ::chmod(p.c_str(), mode);
        return p;
    }
    fs::path dir;
};

TEST_F(FileReadTest, TrustedReadChecksTheOpenedFileAndStopsAtItsLimit)
{
    // Reaching the limit is not an error: the first 4 bytes come back with Ok, and the caller
    // cannot tell from the result that more followed.
    const auto ok = platform::ReadTrustedFile(Make("key", "PLOVER\nmore", 0600), platform::FileTrust::Private, 4);
    EXPECT_EQ(ok.result, platform::TrustedRead::Ok);
    EXPECT_EQ(ok.text, "PLOV");
    const auto open = platform::ReadTrustedFile(Make("open", "PLOVER", 0644), platform::FileTrust::Private, 100);
    EXPECT_EQ(open.result, platform::TrustedRead::Untrusted);
    EXPECT_EQ(open.text, "");
    EXPECT_EQ(open.whyNot, "others can read or change it");
    EXPECT_EQ(platform::ReadTrustedFile(dir / "absent", platform::FileTrust::Private, 100).result,
              platform::TrustedRead::Absent);
    // A FIFO is refused by its status; the open does not wait for a writer.
    const fs::path fifo = dir / "fifo";
    // Nobody opens the other end, so an ordinary blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::ReadTrustedFile(fifo, platform::FileTrust::Private, 100).result,
              platform::TrustedRead::Untrusted);
}

TEST_F(FileReadTest, RegularFileReadWholeOthersRefused)
{
    std::string text;
    const std::string big(100000, 'x');
    // The result is an errno value with 0 for success, and the text arrives through the second
    // argument.
    EXPECT_EQ(platform::ReadRegularFile(Make("data", big, 0644), text), 0);
    EXPECT_EQ(text, big);
    EXPECT_EQ(platform::ReadRegularFile(dir, text), EISDIR);
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO has no errno of its own as a directory does with EISDIR, so it is reported as EINVAL.
    EXPECT_EQ(platform::ReadRegularFile(fifo, text), EINVAL);
    EXPECT_EQ(platform::ReadRegularFile(dir / "absent", text), ENOENT);
}

} // namespace
