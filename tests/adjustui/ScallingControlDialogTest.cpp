/*
 * Opens the scaling dialog on a virtual scanner, works its controls by id or caption, and compares
 * the texts shown with the values the device holds. A test stores starting values, and Run queues
 * its steps and opens the dialog modally, so the steps execute while DoModal is still running. The
 * dialog and the helpers meet in the scanner: a step acts through the automation calls and then
 * reads the device back. Bar 1308 with text 1309 is the factory scale, 1310 with 1311 the user
 * scale, edit 1329 the on distance and 1167 the off distance. The later tests let the dialog scan
 * previews or start the adjustment runner, which needs further steps while its own window is on
 * top.
 */
#include "../service/ServiceRig.h"

#include "adjustui/AdjustmentDlg.h"
#include "adjustui/ScallingControlDialog.h"
#include "pipeline/core/BmpReader.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"
#include "vscanner/Sheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace servicetest;
namespace automation = ui::automation;
namespace fs = std::filesystem;
using Dlg = CScallingControlDialog;

namespace {

// The preview files go into a temporary folder of the test ($TMPDIR is the tool's choice).
struct ScopedTempDir {
    ScopedTempDir()
    {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/korvo-scaling-XXXXXX";
        path = ::mkdtemp(pattern);
        const char* old = std::getenv("TMPDIR");
        // An unset variable is kept apart from an empty one, so that the destructor can restore
        // exactly the state found here.
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTempDir()
    {
        if (saved)
            ::setenv("TMPDIR", saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // The recursive delete also takes away preview files that a test which stopped early left
        // behind.
        fs::remove_all(path);
    }
    fs::path path;
    std::optional<std::string> saved;
};

struct Values {
    int factory, user, off, on; // the scanner's words; distances as signed dots
    bool operator==(const Values&) const = default;
};

// Lets a failed comparison print the four numbers by name; googletest finds the operator because
// it stands in the same namespace as Values.
std::ostream& operator<<(std::ostream& o, const Values& v)
{
    return o << "factory " << v.factory << " user " << v.user << " off " << v.off << " on " << v.on;
}

struct ScalingTest : ::testing::Test {
    explicit ScalingTest(UserRole role = kRoleService, vscanner::Model model = vscanner::Model::QFM845)
        : rig(role, Config(model))
    {
    }
    // Static because it is called while rig is still being initialised, so it must not depend on
    // members of the fixture.
    static vscanner::ScannerConfig Config(vscanner::Model model)
    {
        vscanner::ScannerConfig c;
        c.model = model;
        return c;
    }

    // Declared before rig, so the temporary folder and TMPDIR are in place when the rig is built,
    // and the folder is removed after the rig is gone.
    ScopedTempDir temp;
    ServiceRig rig;

    // Reads all four values back from the scanner. The distances arrive as unsigned words and are
    // cast to signed 16 bit, so 65529 becomes -7; the pair holds off first and on second.
    Values Device()
    {
        const auto r = rig.scanner->GetRegistData(0);
        return {rig.scanner->GetFactoryScale(), rig.scanner->GetUserScale(), static_cast<std::int16_t>(r.first),
                static_cast<std::int16_t>(r.second)};
    }
    // The reverse of Device: a negative distance wraps into its unsigned word, -7 to 65529. Tests
    // call it before opening the dialog when the dialog is to load these values.
    void SetDevice(const Values& v)
    {
        rig.scanner->SetFactoryScale(static_cast<std::uint16_t>(v.factory));
        rig.scanner->SetUserScale(static_cast<std::uint16_t>(v.user));
        rig.scanner->SetRegistData(0, static_cast<std::uint16_t>(v.off), static_cast<std::uint16_t>(v.on));
    }
    // Queues the steps in order, opens the dialog and returns when it has closed. A step that
    // provokes a message box has to end with that click, because the box is looked at and answered
    // in the step that follows.
    void Run(Dlg& dlg, std::vector<std::function<void()>> steps)
    {
        ASSERT_TRUE(rig.connected);
        for (auto& s : steps)
            rig.driver.Then(s);
        // Comes after the caller's steps and ends the modal loop. It needs the dialog itself on
        // top, so a test must have answered its boxes by then.
        rig.driver.Then([] { EXPECT_EQ(automation::Click("Close"), ""); });
        dlg.DoModal();
        // A step left over means the dialog closed early and some checks did not run; without this
        // line such a test could still pass.
        EXPECT_EQ(rig.driver.Left(), 0u);
        for (const auto& f : ui::CWindowManager::Get().Failures())
            ADD_FAILURE() << f;
        // The window manager is shared by the whole process, so its failures are cleared once
        // reported and do not count against the next test.
        ui::CWindowManager::Get().ClearFailures();
    }
    // On an unknown target the expectation fails and names it, and the text read so far, normally
    // empty, is returned, so the calling step goes on.
    static std::string Read(const std::string& target)
    {
        std::string text;
        EXPECT_EQ(automation::Read(target, text), "") << target;
        return text;
    }
    static int Pos(int id) { return automation::Active()->Item(id).Pos(); }
    // The message box on top shows this text (or a text containing part) and is answered.
    static void ExpectBox(const std::string& part)
    {
        // The cast gives null when something other than a message box is on top, and the assertion
        // then leaves this helper before the box is used.
        auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
        ASSERT_NE(box, nullptr) << "a message box must be shown";
        EXPECT_NE(box->Text().find(part), std::string::npos) << box->Text();
        EXPECT_TRUE(box->TopMost());
        EXPECT_EQ(automation::Answer(ui::IDOK), "");
    }
    static void ExpectNoBox()
    {
        // The streamed part is evaluated only when the check fails. A message box is then active,
        // so Active() is not null there.
        EXPECT_EQ(dynamic_cast<ui::CMessageBoxDlg*>(automation::Active()), nullptr)
            << "no message box: " << automation::Active()->Describe();
    }
};

} // namespace

// Needs neither fixture nor scanner, as the conversions are static functions of the dialog class.
TEST(ScallingControlConversions, PercentMillimetresDotsAndSpinSteps)
{
    struct Percent {
        int scale;
        const char* text;
    };
    // The percentage is the distance from 32768 in relation to 32768: 32440 gives -328 / 32768,
    // shown as -1.00, and 33096 - 164 = 32932 gives 0.50. A single step is 0.003 percent and
    // vanishes in the two decimals.
    for (const Percent& p : {Percent{32768, "0.00 percent"}, Percent{Dlg::kFactoryMin, "-1.00 percent"},
                             Percent{Dlg::kFactoryMax, "1.00 percent"}, Percent{Dlg::kUserMin, "-3.00 percent"},
                             Percent{Dlg::kUserMax, "3.00 percent"}, Percent{32769, "0.00 percent"},
                             Percent{33096 - 164, "0.50 percent"}})
        EXPECT_EQ(Dlg::PercentText(p.scale), p.text) << p.scale;

    struct Mm {
        double dots;
        const char* text;
    };
    // A dot is 25.4 / 600 mm. Results are rounded to a tenth, 35 dots being 1.48 mm and shown as
    // 1.5, but less than a tenth shows as zero: 2 dots are 0.085 mm and give 0.0, while 3 dots are
    // 0.127 mm and give 0.1.
    for (const Mm& m : {Mm{2, "0.0"}, Mm{-2, "0.0"}, Mm{24, "1.0"}, Mm{-24, "-1.0"}, Mm{35, "1.5"}, Mm{3, "0.1"},
                        Mm{32767, "1387.1"}, Mm{-32768, "-1387.2"}})
        EXPECT_EQ(Dlg::MillimetreText(m.dots), m.text) << m.dots;

    struct Dots {
        double mm;
        std::optional<std::int16_t> dots;
    };
    // The way back cuts off the fraction: 1.5 mm are 35.4 dots and become 35, and 0.04 mm are 0.94
    // dots and become 0. The result must fit 16 bits after the cut, so -1387.2 mm (-32768.5) still
    // gives -32768, while 1387.2 mm gives no value.
    for (const Dots& d : {Dots{1.5, 35}, Dots{-1.5, -35}, Dots{0.04, 0}, Dots{-0.04, 0}, Dots{12.7, 300},
                          Dots{5.0, 118}, Dots{1387.1, 32766}, Dots{1387.2, std::nullopt}, Dots{-1387.2, -32768},
                          Dots{-1387.3, std::nullopt}})
        EXPECT_EQ(Dlg::DotsFromMillimetres(d.mm), d.dots) << d.mm;

    // Parsing takes the leading number and ignores what follows it; text without a number, or none
    // at all, counts as zero.
    EXPECT_EQ(Dlg::MillimetresOf("1.5"), 1.5);
    EXPECT_EQ(Dlg::MillimetresOf("-2.25mm"), -2.25);
    EXPECT_EQ(Dlg::MillimetresOf("abc"), 0.0);
    EXPECT_EQ(Dlg::MillimetresOf(""), 0.0);

    struct Step {
        double from;
        bool up;
        const char* to;
    };
    // Steps are compared as formatted text, so tiny binary remainders of adding or subtracting 0.1
    // do not matter.
    const auto shown = [](double mm) { return Dlg::FormatMillimetres(mm); };
    // A step is 0.1 mm and the result is held within -5.0 to 5.0. A start outside lands on the
    // nearer end whichever way the step goes: 7.0 down would be 6.9 and becomes 5.0.
    for (const Step& s : {Step{4.9, true, "5.0"}, Step{5.0, true, "5.0"}, Step{-5.0, true, "-4.9"},
                          Step{-5.0, false, "-5.0"}, Step{5.0, false, "4.9"}, Step{-4.9, false, "-5.0"},
                          Step{-7.0, true, "-5.0"}, Step{-7.0, false, "-5.0"}, Step{7.0, true, "5.0"},
                          Step{7.0, false, "5.0"}, Step{0.1, false, "0.0"}, Step{0.0, false, "-0.1"}})
        EXPECT_EQ(shown(Dlg::SpinStep(s.from, s.up)), s.to) << s.from << (s.up ? " up" : " down");
}

TEST_F(ScalingTest, OpensWithTheScannersValues)
{
    // The two scales sit at opposite ends and the distances differ, so values mixed up between
    // controls would show.
    SetDevice({Dlg::kFactoryMin, Dlg::kUserMax, -24, 2});
    Dlg dlg;
    Run(dlg, {[] {
        EXPECT_EQ(Read("1309"), "-1.00 percent");
        EXPECT_EQ(Read("1311"), "3.00 percent");
        EXPECT_EQ(Pos(1308), Dlg::kFactoryMin);
        EXPECT_EQ(Pos(1310), Dlg::kUserMax);
        EXPECT_EQ(Read("1329"), "0.0") << "2 dots are 0.08 mm";
        EXPECT_EQ(Read("1167"), "-1.0");
        EXPECT_EQ(Read("1234"), "300 dpi");
        EXPECT_EQ(Read("1235"), "A4");
        const std::string dump = automation::Dump(*automation::Active());
        EXPECT_NE(dump.find("1308 trackbar \"\" visible=1 enabled=1 checked=0 pos=32440 range=32440..33096"),
                  std::string::npos) << dump;
        EXPECT_NE(dump.find("1310 trackbar \"\" visible=1 enabled=1 checked=0 pos=33752 range=31784..33752"),
                  std::string::npos) << dump;
        EXPECT_NE(dump.find("1325 trackbar \"\" visible=1 enabled=1 checked=0 pos=0 range=0..10"), std::string::npos);
        EXPECT_NE(dump.find("1314 button \"Scale Rate Ad&justment...\" visible=0 enabled=0"), std::string::npos)
            << "only the administrator has the scale-rate adjustment";
        // Before a scan the preview has no picture, which the dump reports as a size of 0x0.
        EXPECT_NE(dump.find("1322 preview \"\" visible=1 enabled=1 checked=0 image=0x0 zoom=0 scroll=0,0"),
                  std::string::npos);
    }});
}

TEST_F(ScalingTest, SetWritesExactlyTheValuesEnteredAtTheEndsOfTheRanges)
{
    struct Case {
        const char* what;
        std::function<void()> factory, user; // moves of the track bars
        // The typed texts stand in the order on, off, while Values lists off before on: 1.5 and
        // -1.5 are expected as -35, 35.
        const char* on;
        const char* off;
        Values written;
        const char* factoryText;
        const char* userText;
    };
    // The returned closures copy id and position, since they run long after this call has ended. A
    // scroll that is refused ends only the closure, not the step that called it.
    const auto thumb = [](int id, int pos) { return [=] { ASSERT_EQ(automation::Scroll(std::to_string(id), ui::ScrollCode::ThumbTrack, pos), ""); }; };
    const auto move = [](int id, ui::ScrollCode code) { return [=] { ASSERT_EQ(automation::Scroll(std::to_string(id), code), ""); }; };
    // The cases share one dialog and build on each other, so their order matters. The third leaves
    // both bars at 32768, the line steps move them by 1 to 32769 and 32767, and the page steps
    // move them by 10 from there to 32779 and 32757.
    const Case cases[] = {
        {"lowest factory, highest user", move(1308, ui::ScrollCode::Top), move(1310, ui::ScrollCode::Bottom), "1.5",
         "-1.5", {32440, 33752, -35, 35}, "-1.00 percent", "3.00 percent"},
        {"highest factory, lowest user", move(1308, ui::ScrollCode::Bottom), move(1310, ui::ScrollCode::Top), "5.0",
         "-5.0", {33096, 31784, -118, 118}, "1.00 percent", "-3.00 percent"},
        {"neutral, the fields' ends", thumb(1308, 32768), thumb(1310, 32768), "1387.1", "-1387.2",
         {32768, 32768, -32768, 32766}, "0.00 percent", "0.00 percent"},
        {"a line step each, no number, below a dot", move(1308, ui::ScrollCode::LineDown),
         move(1310, ui::ScrollCode::LineUp), "abc", "0.04", {32769, 32767, 0, 0}, "0.00 percent", "-0.00 percent"},
        {"a page step each, whole millimetres", move(1308, ui::ScrollCode::PageDown),
         move(1310, ui::ScrollCode::PageUp), "12.7", "-25.4", {32779, 32757, -600, 300}, "0.03 percent",
         "-0.03 percent"},
    };
    // Holds what the device should contain until the next "&Set"; each step updates it after its
    // own write.
    Values last{32768, 32768, 0, 0};
    SetDevice(last);
    Dlg dlg;
    std::vector<std::function<void()>> steps;
    // The steps refer to the elements of cases and to last, which is fine because Run executes
    // them before these locals go out of scope.
    for (const Case& c : cases)
        steps.push_back([&] {
            SCOPED_TRACE(c.what);
            c.factory();
            c.user();
            EXPECT_EQ(Read("1309"), c.factoryText);
            EXPECT_EQ(Read("1311"), c.userText);
            ASSERT_EQ(automation::Type("1329", c.on), "");
            ASSERT_EQ(automation::Type("1167", c.off), "");
            EXPECT_EQ(Device(), last) << "nothing is written before \"&Set\"";
            ASSERT_EQ(automation::Click("&Set"), "");
            ExpectNoBox();
            EXPECT_EQ(Device(), c.written);
            last = Device();
            // The typed text is not replaced by the stored value: "abc" stays in the field
            // although 0 was written.
            EXPECT_EQ(Read("1329"), c.on) << "the edits keep what was typed";
        });
    Run(dlg, steps);
}

TEST_F(ScalingTest, ADistanceTheScannerCannotHoldIsRefusedAndNothingIsWritten)
{
    // None of these values is neutral, so a stray write of defaults would be noticed as well.
    const Values before{32900, 32000, 12, -7};
    SetDevice(before);
    Dlg dlg;
    Run(dlg, {[] {
                  // Moves the factory scale too, so the comparison after the box proves that the
                  // distances are examined before any value is sent. 1387.2 mm would be 32768.5
                  // dots, just above the largest signed word.
                  ASSERT_EQ(automation::Scroll("1308", ui::ScrollCode::Top), "");
                  ASSERT_EQ(automation::Type("1329", "1387.2"), "");
                  ASSERT_EQ(automation::Click("&Set"), "");
              },
              [] { ExpectBox("Regist On: \"1387.2\" is outside the range the scanner can hold"); },
              [&] {
                  EXPECT_EQ(Device(), before);
                  // The on distance is made valid again so that the second refusal can come from
                  // the off distance alone; -1400 mm is about -33071 dots.
                  ASSERT_EQ(automation::Type("1329", "0"), "");
                  ASSERT_EQ(automation::Type("1167", "-1400"), "");
                  ASSERT_EQ(automation::Click("&Set"), "");
              },
              [] { ExpectBox("Regist Off: \"-1400\""); }, [&] { EXPECT_EQ(Device(), before); }});
}

TEST_F(ScalingTest, ResetWritesNeutralValuesAndShowsThem)
{
    SetDevice({33000, 31800, 40, -40});
    Dlg dlg;
    Run(dlg, {[&] {
        // The stored -40 dots are 1.69 mm, so the field starts at a value that differs from the
        // 0.0 expected after the reset.
        EXPECT_EQ(Read("1329"), "-1.7");
        ASSERT_EQ(automation::Click("Rese&t"), "");
        ExpectNoBox();
        // The reset goes to the device at once, without a click on "&Set"; 32768 is the neutral
        // word for both scales.
        EXPECT_EQ(Device(), (Values{32768, 32768, 0, 0}));
        EXPECT_EQ(Read("1309"), "0.00 percent");
        EXPECT_EQ(Read("1311"), "0.00 percent");
        EXPECT_EQ(Pos(1308), 32768);
        EXPECT_EQ(Pos(1310), 32768);
        EXPECT_EQ(Read("1329"), "0.0");
        EXPECT_EQ(Read("1167"), "0.0");
    }});
}

TEST_F(ScalingTest, AFailedWriteIsShownWithTheCommandsError)
{
    const Values before{32900, 32000, 12, -7};
    SetDevice(before);
    Dlg dlg;
    std::vector<std::function<void()>> steps;
    // "&Set" reads and writes the user page, then writes the factory value and the distances;
    // "Rese&t" writes the factory value first. The command given fails: nothing after it is
    // written, and the failure is shown.
    struct Case {
        const char* button;
        // Counted from 1, starting at the click. For "&Set", 1 reads the user page, 2 writes it, 3
        // writes the factory scale and 4 the distances. With 3 failing, the user scale 33752 is
        // already stored and remains, as earlier writes are not taken back.
        int failing;
        Values left;
    };
    const Case cases[] = {
        {"&Set", 1, before},
        {"&Set", 3, {before.factory, 33752, before.off, before.on}},
        {"&Set", 4, {32440, 33752, before.off, before.on}},
        {"Rese&t", 1, before},
        {"Rese&t", 2, {32768, before.user, before.off, before.on}},
    };
    for (const Case& c : cases) {
        steps.push_back([&, c] {
            // The cases share one dialog and one device, so each restores the device and enters
            // all four values anew.
            SetDevice(before);
            ASSERT_EQ(automation::Scroll("1308", ui::ScrollCode::Top), "");
            ASSERT_EQ(automation::Scroll("1310", ui::ScrollCode::Bottom), "");
            ASSERT_EQ(automation::Type("1329", "1.0"), "");
            ASSERT_EQ(automation::Type("1167", "2.0"), "");
            // Armed after SetDevice and directly before the click, since other commands in between
            // would shift the count.
            rig.device->FailCommandNumber(c.failing, vscanner::sense::kCoverOpen);
            ASSERT_EQ(automation::Click(c.button), "");
        });
        steps.push_back([&, c] {
            SCOPED_TRACE(std::string(c.button) + " failing at command " + std::to_string(c.failing));
            auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
            ASSERT_NE(box, nullptr) << "the failure must be shown";
            EXPECT_FALSE(box->Text().empty());
            EXPECT_TRUE(box->TopMost());
            EXPECT_EQ(automation::Answer(ui::IDOK), "");
            EXPECT_EQ(Device(), c.left);
        });
    }
    Run(dlg, steps);
}

TEST_F(ScalingTest, SpinButtonsStepTheMillimetresWithoutWriting)
{
    const Values before{32900, 32000, 12, -7};
    SetDevice(before);
    struct Case {
        const char* edit;
        const char* spin;
        const char* typed;
        bool up;
        const char* shown;
    };
    // Spin 1327 belongs to edit 1329, and 1328 to 1167. The step starts from what was typed, so
    // "x" counts as 0 and becomes 0.1, and "-7" is brought to -5.0.
    const Case cases[] = {
        {"1329", "1327", "4.9", true, "5.0"},   {"1329", "1327", "5.0", true, "5.0"},
        {"1329", "1327", "-5.0", false, "-5.0"}, {"1167", "1328", "-7", true, "-5.0"},
        {"1167", "1328", "7", false, "5.0"},     {"1167", "1328", "0.1", false, "0.0"},
        {"1167", "1328", "1.5", true, "1.6"},   {"1329", "1327", "x", true, "0.1"},
    };
    Dlg dlg;
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases)
        steps.push_back([&, c] {
            SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
            ASSERT_EQ(automation::Type(c.edit, c.typed), "");
            ASSERT_EQ(automation::Spin(c.spin, c.up ? 1 : -1), "");
            EXPECT_EQ(Read(c.edit), c.shown);
        });
    // One look at the device after the last case is enough, because a write by an earlier step
    // would still show.
    steps.push_back([&] { EXPECT_EQ(Device(), before); });
    Run(dlg, steps);
}

TEST_F(ScalingTest, InBootModeTheDialogOpensEmptyResetDoesNothingAndSetStillSends)
{
    const Values before{32900, 32000, 12, -7};
    SetDevice(before);
    // Has to be set before the dialog opens, because opening is when the values would be loaded.
    rig.scanner->SetBootMode(true);
    Dlg dlg;
    Run(dlg, {[&] {
        EXPECT_EQ(Read("1309"), "");
        EXPECT_EQ(Read("1311"), "");
        EXPECT_EQ(Read("1329"), "");
        EXPECT_EQ(Read("1167"), "");
        ASSERT_EQ(automation::Click("Rese&t"), "");
        ExpectNoBox();
        EXPECT_EQ(Device(), before);
        // The dialog loaded nothing, so all four values are entered before "&Set". 1.0 mm is 23.6
        // dots and 2.0 mm is 47.2, which are cut to 23 and 47.
        ASSERT_EQ(automation::Scroll("1308", ui::ScrollCode::Bottom), "");
        ASSERT_EQ(automation::Scroll("1310", ui::ScrollCode::Top), "");
        ASSERT_EQ(automation::Type("1329", "1.0"), "");
        ASSERT_EQ(automation::Type("1167", "2.0"), "");
        ASSERT_EQ(automation::Click("&Set"), "");
        ExpectNoBox();
        EXPECT_EQ(Device(), (Values{33096, 31784, 47, 23}));
    }});
}

namespace {

// Returns the line of the active window's dump that belongs to this control, or an empty string
// when there is none.
std::string DumpLine(int id)
{
    const std::string dump = automation::Dump(*automation::Active());
    // The blank is part of the search text, so that an id does not match a longer one beginning
    // with the same digits.
    const std::string head = std::to_string(id) + " ";
    for (std::size_t at = 0; at < dump.size();) {
        const std::size_t end = dump.find('\n', at);
        const std::string line = dump.substr(at, end - at);
        // Searching backwards from position 0 can match only at the start of the line, so an id
        // inside another control's text is not taken.
        if (line.rfind(head, 0) == 0)
            return line;
        at = end == std::string::npos ? dump.size() : end + 1;
    }
    return {};
}

} // namespace

TEST_F(ScalingTest, PreviewScanWritesBothSidesShowsThemAndTheFilesGoWithTheDialog)
{
    // Keeps the scan from running out of paper.
    rig.device->SetEndlessTray(true);
    const fs::path front = temp.path / "PreViewFront.bmp", back = temp.path / "PreViewBack.bmp";
    Dlg dlg;
    Run(dlg, {[] { ASSERT_EQ(automation::Click("Sca&n"), ""); },
              [&] {
                  ExpectNoBox();
                  EXPECT_EQ(dlg.FrontFile(), front);
                  EXPECT_EQ(dlg.BackFile(), back);
                  // The files are real while the dialog is open: A4 at 300 dpi asks for 2480
                  // pixels (the sensor has 2552); the sides are cut around the asked width.
                  bmp::RgbPicture f, b;
                  ASSERT_EQ(ReadBmpRgb(front, f), "");
                  ASSERT_EQ(ReadBmpRgb(back, b), "");
                  for (const bmp::RgbPicture* p : {&f, &b}) {
                      EXPECT_GE(p->width, 2480);
                      EXPECT_LT(p->width, 2552);
                      EXPECT_GT(p->height, 3000);
                  }
                  EXPECT_NE(f.rgb, b.rgb) << "two sides, not one twice";
                  // Each shows a sheet: bright paper and the darker path around it.
                  for (const bmp::RgbPicture* p : {&f, &b}) {
                      // Taken over all colour bytes of the picture: a blank or evenly grey image
                      // would have a spread near zero and fail.
                      const auto [lo, hi] = std::minmax_element(p->rgb.begin(), p->rgb.end());
                      EXPECT_GT(*hi - *lo, 40) << int(*lo) << ".." << int(*hi);
                  }
                  const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
                  EXPECT_EQ(DumpLine(1322), "1322 preview \"\" visible=1 enabled=1 checked=0 image=" + size +
                                                " zoom=0 scroll=0,0");
                  EXPECT_EQ(DumpLine(1332), "1332 preview \"\" visible=1 enabled=1 checked=0 image=" +
                                                std::to_string(b.width) + "x" + std::to_string(b.height) +
                                                " zoom=0 scroll=0,0");
                  // Zoom 10, then each side's scroll bars move their own preview only.
                  ASSERT_EQ(automation::Scroll("1325", ui::ScrollCode::ThumbTrack, 10), "");
                  // The range of the scroll bars follows the zoom: 0..10 at zoom 10.
                  EXPECT_EQ(DumpLine(1323), "1323 scrollbar \"\" visible=1 enabled=1 checked=0 pos=0 range=0..10");
                  ASSERT_EQ(automation::Scroll("1323", ui::ScrollCode::Bottom), "");
                  // A page step and a line step move this bar by one each, so the back preview
                  // ends at 2, while the front preview stays at the 10 set through its own bar.
                  ASSERT_EQ(automation::Scroll("1334", ui::ScrollCode::PageDown), "");
                  ASSERT_EQ(automation::Scroll("1334", ui::ScrollCode::LineDown), "");
                  EXPECT_EQ(DumpLine(1322), "1322 preview \"\" visible=1 enabled=1 checked=0 image=" + size +
                                                " zoom=10 scroll=10,0");
                  EXPECT_NE(DumpLine(1332).find(" zoom=10 scroll=0,2"), std::string::npos) << DumpLine(1332);
                  // Back to zoom 4: the scroll positions stay within the new range.
                  ASSERT_EQ(automation::Scroll("1325", ui::ScrollCode::ThumbTrack, 4), "");
                  // The front position 10 is pulled back to 4, the end of the new range, in the
                  // preview and in its bar alike.
                  EXPECT_NE(DumpLine(1322).find(" zoom=4 scroll=4,0"), std::string::npos) << DumpLine(1322);
                  EXPECT_EQ(DumpLine(1323), "1323 scrollbar \"\" visible=1 enabled=1 checked=0 pos=4 range=0..4");
              }});
    // dlg still exists here and so does the temporary folder, so the files must have been removed
    // when the dialog closed.
    EXPECT_FALSE(fs::exists(front)) << "the preview files go with the dialog";
    EXPECT_FALSE(fs::exists(back));
}

TEST_F(ScalingTest, AFailedPreviewScanIsShownAndThePreviewsShowWhatTheFilesHold)
{
    rig.device->SetEndlessTray(true);
    Dlg dlg;
    std::string before;
    int width = 0;
    Run(dlg, {[] {
                  ASSERT_EQ(automation::Select("1235", "Letter"), "");
                  ASSERT_EQ(automation::Click("Sca&n"), "");
              },
              [&] {
                  ExpectNoBox();
                  bmp::RgbPicture f;
                  ASSERT_EQ(ReadBmpRgb(dlg.FrontFile(), f), "");
                  // 215.9 mm are 8.5 inches, at 300 dpi 2550 pixels, which sets this picture apart
                  // from an A4 one of 2480.
                  EXPECT_GE(f.width, 2550) << "Letter is 215.9 mm wide";
                  width = f.width;
                  before = DumpLine(1322);
                  // Set once the first scan has succeeded, so that there are earlier files for the
                  // previews to return to.
                  rig.device->FailOpcode(0x28, -1, vscanner::sense::kPaperJam, 1);
                  // At another resolution a picture from the failed scan would have a different
                  // size, so it could not pass for the earlier one.
                  ASSERT_EQ(automation::Select("1234", "600 dpi"), "");
                  ASSERT_EQ(automation::Click("Sca&n"), "");
              },
              [] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr) << "the failed scan must be shown";
                  EXPECT_FALSE(box->Text().empty());
                  EXPECT_TRUE(box->TopMost());
                  EXPECT_EQ(automation::Answer(ui::IDOK), "");
              },
              [&] {
                  // The files of the earlier scan are what the previews show again.
                  EXPECT_EQ(DumpLine(1322), before);
                  // Makes sure the remembered line describes a real picture; two equal lines of an
                  // empty preview would prove nothing.
                  EXPECT_NE(before.find("image=" + std::to_string(width) + "x"), std::string::npos) << before;
              }});
}

namespace {

// The step that runs the adjustment runner the dialog opened to its end.
std::function<void()> RunTheRunner(ServiceRig& rig)
{
    return [&rig] {
        ui::CDialog* runner = automation::Active();
        ASSERT_NE(runner, nullptr);
        // The runner may have ended before this step is reached. The window on top is then the
        // dialog, which must not be waited for, as it closes only through the last step of Run.
        if (runner->Template().id == CAdjustmentDlg::kTemplateId)
            rig.PassUntilEnded(*runner);
    };
}

vscanner::Sheet RegistrationSheet()
{
    // Dark in its leading half, white in its trailing; short, so the pages stay small.
    vscanner::Sheet s = vscanner::Sheet::Registration();
    s.length = 2400;
    // The second band's start has to follow the shortened length: with 2400 it moves to 1200, the
    // middle of the sheet, on each side.
    for (auto& side : s.sides)
        side.bands[1].start = s.length / 2;
    return s;
}

struct AdminScalingTest : ScalingTest {
    // The role goes to the rig at construction, so a test that needs the administrator uses this
    // fixture instead of changing the role later.
    AdminScalingTest() : ScalingTest(kRoleAdmin) {}
};

} // namespace

TEST_F(ScalingTest, RegistrationAdjustmentRunsInTheRunnerAndTheDialogShowsWhatItStored)
{
    // Starting distances other than zero show that the adjustment replaces the old values and that
    // the fields are really refreshed.
    SetDevice({32768, 32768, 30, -30});
    vscanner::UnitErrors errors;
    errors.leadError = 25;
    errors.trailError = -50;
    rig.device->SetUnitErrors(errors);
    // Empties the tray first, so that the runner feeds just the three registration sheets added
    // below.
    rig.device->SetSheetsOnTray(0);
    for (int sheet = 0; sheet < 3; ++sheet)
        rig.device->AddSheet(RegistrationSheet());
    Dlg dlg;
    Run(dlg, {[] {
                  EXPECT_EQ(Read("1329"), "-1.3");
                  EXPECT_EQ(automation::Click("&Registration Adjustment..."), "");
              },
              [] {
                  ASSERT_NE(automation::Active(), nullptr);
                  EXPECT_EQ(automation::Active()->Template().id, CAdjustmentDlg::kTemplateId)
                      << "no instruction box comes first";
              },
              RunTheRunner(rig),
              [&] {
                  ExpectNoBox();
                  const Values v = Device();
                  // The off distance takes the trailing error with its sign, while the on distance
                  // takes the leading error with the sign turned: -50 and about -25, each within 2
                  // dots.
                  EXPECT_NEAR(v.off, -50, 2);
                  EXPECT_NEAR(-v.on, 25, 2);
                  EXPECT_EQ(Read("1329"), Dlg::MillimetreText(v.on)) << "the values are loaded again";
                  EXPECT_EQ(Read("1167"), Dlg::MillimetreText(v.off));
              }});
}

TEST_F(ScalingTest, AFailedAdjustmentChangesNothingInTheDialog)
{
    SetDevice({32900, 32000, 48, -48});
    Dlg dlg;
    Run(dlg, {[&] {
                  EXPECT_EQ(Read("1329"), "-2.0");
                  // Values changed behind the dialog's back show only if it loads them again.
                  SetDevice({32768, 32768, 0, 0});
                  // Set after the values were changed, since SetDevice has to get through to the
                  // device first.
                  rig.device->FailOpcode(0x28, -1, vscanner::sense::kNotReady);
                  EXPECT_EQ(automation::Click("&Registration Adjustment..."), "");
              },
              RunTheRunner(rig),
              [] {
                  auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                  ASSERT_NE(box, nullptr) << "the runner shows the failure";
                  EXPECT_EQ(automation::Answer(ui::IDOK), "");
              },
              RunTheRunner(rig),
              [&] {
                  // Lifts the failing READ before the remaining checks and the closing of the
                  // dialog.
                  rig.device->ClearFaults();
                  EXPECT_EQ(automation::Active(), &dlg);
                  // Still the -48 dots loaded at opening; a reload would show 0.0 here and 0.00
                  // percent for the factory scale.
                  EXPECT_EQ(Read("1329"), "-2.0");
                  EXPECT_EQ(Read("1309"), Dlg::PercentText(32900));
              }});
}

TEST_F(AdminScalingTest, ScaleRateAdjustmentIsTheAdministratorsAndCancelsTheFeedError)
{
    // Both scales start away from neutral, so a result that was built on the old factory value, or
    // a user scale left alone, would be noticed.
    SetDevice({0x8250, 0x7F00, 0, 0});
    vscanner::UnitErrors errors;
    errors.feedError = 0.004;
    rig.device->SetUnitErrors(errors);
    rig.device->SetSheetsOnTray(0);
    rig.device->AddSheet(vscanner::Sheet::ScaleRate());
    Dlg dlg;
    Run(dlg, {[] {
                  EXPECT_NE(DumpLine(1314).find("visible=1 enabled=1"), std::string::npos) << DumpLine(1314);
                  EXPECT_EQ(automation::Click("Scale Rate Ad&justment..."), "");
              },
              RunTheRunner(rig),
              [&] {
                  ExpectNoBox();
                  const Values v = Device();
                  // A feed that is 0.4 percent off is cancelled by the reciprocal: 32768 / 1.004
                  // is about 32637. The tolerance of 0.0005 allows roughly 16 steps either way.
                  EXPECT_NEAR(v.factory / (32768.0 / 1.004), 1.0, 0.0005) << v.factory;
                  // The adjustment also sets the user scale back to neutral, so that the factory
                  // value alone carries the correction.
                  EXPECT_EQ(v.user, 0x8000);
                  EXPECT_EQ(Read("1309"), Dlg::PercentText(v.factory)) << "the values are loaded again";
                  EXPECT_EQ(Pos(1308), v.factory);
                  EXPECT_EQ(Read("1311"), "0.00 percent");
              }});
}
