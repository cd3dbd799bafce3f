#include "ui/AllControlsDlg.h"
#include "ui/PasswordDialog.h"
#include "ui/ScriptRunner.h"
#include "ui/headless/HeadlessBackend.h"
#include "ui/qt/QtBackend.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <sstream>

using namespace ui;

namespace {

// One QApplication for the whole test program (the platform is "offscreen").
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_ui_qt";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Outcome {
    int code;
    std::string out, err;
};

template <class Dlg> Outcome RunQt(const std::string& script)
{
    // The Qt backend runs on a virtual clock here, so waits of the script take no time.
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    Outcome o;
    {
        CQtBackend backend;
        std::ostringstream out, err;
        CScriptRunner runner(script, out, err);
        o.code = runner.Run([] {
            Dlg dlg;
            dlg.DoModal();
        });
        o.out = out.str();
        o.err = err.str();
    }
    platform::SetClock(nullptr);
    return o;
}

template <class Dlg> Outcome RunHeadless(const std::string& script)
{
    CHeadlessBackend backend;
    std::ostringstream out, err;
    CScriptRunner runner(script, out, err);
    const int code = runner.Run([] {
        Dlg dlg;
        dlg.DoModal();
    });
    return {code, out.str(), err.str()};
}

const char* kScript = R"(dump
click &Push
answer ok "Push pressed."
type 111 "a name that is far too long"
type 113 "4x2"
type 112 secret
select 122 Duplex
select 123 0
select 121 "Rear sensor"
check 102 on
check Push-like on
check 105 on
wait 350
key F1 111
answer ok "No help for the test dialog."
click Browse...
answer-file /tmp/fw/QF7410A
dump
key Enter 111
)";

TEST(QtBackend, SameScriptPrintsTheSameDumpAsHeadless)
{
    const Outcome headless = RunHeadless<CAllControlsDlg>(kScript);
    const Outcome qt = RunQt<CAllControlsDlg>(kScript);
    EXPECT_EQ(headless.code, 0) << headless.err;
    EXPECT_EQ(qt.code, 0) << qt.err;
    EXPECT_EQ(qt.out, headless.out);
    // The dump shows what the actions did, so the comparison is not between two empty runs.
    for (const char* line : {"111 edit \"a name that is f\"", "113 edit \"42\"", "116 static \"Answer: OK\"",
                             "117 static \"Rear sensor\"", "105 radio \"Radio &B\" visible=1 enabled=1 checked=1",
                             "114 edit \"/tmp/fw/QF7410A.mot\"", "144 bigtext \"3\""})
        EXPECT_NE(qt.out.find(line), std::string::npos) << line;
}

TEST(QtBackend, PasswordDialogSameOnBothAndTheCodeIsTaken)
{
    const std::string script = "type 1000 WILLOWS\ndump\nclick OK\n";
    const Outcome headless = RunHeadless<CPasswordDialog>(script);
    const Outcome qt = RunQt<CPasswordDialog>(script);
    EXPECT_EQ(qt.code, 0) << qt.err;
    EXPECT_EQ(qt.out, headless.out);
    EXPECT_NE(qt.out.find("1000 edit \"*******\""), std::string::npos) << qt.out;
}

TEST(QtBackend, FailedExpectationFailsTheRun)
{
    const Outcome qt = RunQt<CAllControlsDlg>("expect 116 Left\n");
    EXPECT_EQ(qt.code, 1);
    EXPECT_NE(qt.err.find("expected \"Left\", found \"Right\""), std::string::npos) << qt.err;
}

TEST(QtBackend, ScreenshotsOfTheAllControlsAndPasswordDialogs)
{
    const std::filesystem::path dir = std::filesystem::path(KORVO_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    struct Case {
        std::string file;
        bool password;
        int minWidth;
    } cases[] = {{(dir / "all-controls.png").string(), false, 300}, {(dir / "password.png").string(), true, 100}};
    for (const auto& c : cases) {
        std::filesystem::remove(c.file);
        const std::string script = "screenshot \"" + c.file + "\"\nend\n";
        const Outcome o = c.password ? RunQt<CPasswordDialog>(script) : RunQt<CAllControlsDlg>(script);
        EXPECT_EQ(o.code, 0) << o.err;
        QImage img;
        ASSERT_TRUE(img.load(QString::fromStdString(c.file))) << c.file;
        EXPECT_GE(img.width(), c.minWidth);
        // Something is drawn: not one flat colour.
        bool varied = false;
        for (int y = 0; y < img.height() && !varied; y += 3)
            for (int x = 0; x < img.width() && !varied; x += 3)
                varied = img.pixel(x, y) != img.pixel(0, 0);
        EXPECT_TRUE(varied) << c.file;
    }
}

} // namespace
