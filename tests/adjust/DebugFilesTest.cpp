// The debug switches of the paper adjustments: the page, its columns and the measurement box.
#include "PaperRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using adjusttest::PaperRig;

// TMPDIR, the user's choice of temporary folder, for one test.
class ScopedTmpDir {
public:
    // Changes the environment of the whole process, so two of these objects alive together must
    // end in reverse order of creation.
    explicit ScopedTmpDir(const std::filesystem::path& dir)
    {
        // The old value is copied into m_old before setenv runs, because the pointer from getenv
        // may not stay valid once the variable changes.
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        std::filesystem::create_directories(dir);
        // This replaces the folder's permission bits, so only its owner may list, write or enter
        // it.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpDir()
    {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

private:
    // Empty when TMPDIR was not set at all. The destructor then unsets the variable, which differs
    // from restoring a blank value.
    std::optional<std::string> m_old;
};

// A file that cannot be opened reads as an empty string, so a missing debug file fails the check
// for BM or the line count without an exception.
std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t Lines(const std::string& text)
{
    std::size_t n = 0;
    // Stepping by 2 moves past the whole pair just counted. Text after the last pair does not
    // count as a line.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

TEST(DebugRegistAdjust, SavesThePageAndBothColumnsAndShowsTheMeasurement)
{
    PaperRig rig;
    // Declared after the rig, so it is destroyed first and TMPDIR is restored before the rig goes.
    const ScopedTmpDir tmp(rig.folder / "tmp");
    rig.profile->WriteInt("Scanner", "DebugRegistAdjust", 1);
    // These errors shape the line count expected below: 100 - 20 + 2400 + 100 + 10 = 2590, halved
    // to 1295, give or take one.
    rig.Errors(20, -10);
    rig.device->AddSheet(adjusttest::RegistrationSheet(2400));
    rig.scanner->RegistAdjustment();
    const std::filesystem::path dir = rig.folder / "tmp";
    EXPECT_EQ(Read(dir / "DebugAdjust.bmp").substr(0, 2), "BM");
    const std::string left = Read(dir / "DebugAdjustL.txt"), right = Read(dir / "DebugAdjustR.txt");
    // One line a page line: 100 dots of margin, the sheet, 100 dots less the trail error.
    EXPECT_NEAR(static_cast<double>(Lines(left)), (100 - 20 + 2400 + 100 + 10) / 2.0, 1.0);
    EXPECT_EQ(Lines(left), Lines(right));
    const auto boxes = rig.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // prefix test.
    EXPECT_EQ(boxes[0].rfind("On Regist Dor ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("MaxRegist: 100 dot"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Resolution: 600 dpi"), std::string::npos) << boxes[0];
}

TEST(DebugScaleAdjust, SavesBothSidesAndBothColumnsAndShowsTheMeasurement)
{
    PaperRig rig;
    const ScopedTmpDir tmp(rig.folder / "tmp");
    rig.profile->WriteInt("Scanner", "DebugScaleAdjust", 1);
    rig.SetRegist(0, 0);
    rig.device->AddSheet(vscanner::Sheet::ScaleRate());
    rig.scanner->ScaleRateAdjustment();
    const std::filesystem::path dir = rig.folder / "tmp";
    EXPECT_EQ(Read(dir / "DebugScaleAdjustFront.bmp").substr(0, 2), "BM");
    EXPECT_EQ(Read(dir / "DebugScaleAdjustBack.bmp").substr(0, 2), "BM");
    EXPECT_NEAR(static_cast<double>(Lines(Read(dir / "DebugScaleAdjustRight.txt"))), 3278, 1);
    EXPECT_NEAR(static_cast<double>(Lines(Read(dir / "DebugScaleAdjustLeft.txt"))), 3278, 1);
    const auto boxes = rig.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Scale Rate Adjustment Log.\n", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("Target Length: 277.50 mm"), std::string::npos) << boxes[0];
}

} // namespace
