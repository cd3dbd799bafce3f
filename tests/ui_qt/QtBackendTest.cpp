/*
 * Runs dialogs on the Qt backend and checks the real widgets and the script output. RunQt and
 * RunHeadless play a text script through CScriptRunner and return its exit code and both streams,
 * so that the two backends can be compared. RunSteps instead queues C++ callbacks in a StepDriver;
 * they run inside DoModal, look at the live widgets and call EndDialog to let it return. Both Qt
 * helpers install a virtual clock before the backend exists and remove it after the backend is
 * destroyed. The QApplication they need is made once, by the test environment.
 */
#include "ui/AllControlsDlg.h"
#include "ui/Automation.h"
#include "ui/PasswordDialog.h"
#include "ui/ScriptRunner.h"
#include "ui/headless/HeadlessBackend.h"
#include "ui/qt/QtBackend.h"

#include "platform/Clock.h"
#include "ui/MessageBox.h"
#include "ui/Pictures.h"
#include "ui/StepDriver.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QFontInfo>

#include <filesystem>
#include <functional>
#include <vector>
#include <sstream>

using namespace ui;

// Qt's own key-press path of its test library: the press goes to the shortcut map first, as
// one from the window system does. True when a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                              const QString& text, bool autorep, ushort count);

namespace {

// The top-level window of the dialog with this caption.
QWidget* WindowOf(const std::string& caption)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QString::fromStdString(caption))
            return w;
    return nullptr;
}

QLabel* LabelOf(QWidget* window, const QString& text)
{
    // QLabel::text keeps the '&' marks, so callers pass the text as the template spells it, such
    // as "S&erial Number:".
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// Runs the dialog on the Qt backend with the steps as its driver.
void RunSteps(CDialog& dlg, std::vector<std::function<void()>> steps)
{
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    {
        // The inner scope fixes the order of teardown: the driver unregisters itself first, then
        // the backend goes, and only then is the clock, which lives longest, taken out of use.
        CQtBackend backend;
        StepDriver driver;
        for (auto& step : steps)
            driver.Then(std::move(step));
        dlg.DoModal();
        // Steps left over mean the dialog closed before they could run, and their checks would be
        // lost without notice.
        EXPECT_EQ(driver.Left(), 0u);
        for (const auto& f : CWindowManager::Get().Failures())
            ADD_FAILURE() << f;
    }
    platform::SetClock(nullptr);
}

// One QApplication for the whole test program (the platform is "offscreen").
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "test_ui_qt";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};
// The initialiser registers the environment before the tests start. googletest then owns the
// object and deletes it, so nothing here does.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// What a script run leaves: the runner's exit code, 0 for success and 1 after a failed
// expectation, and the text of its two streams.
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
        // The dialog is built inside the callback, so it is created and destroyed while both the
        // backend and the runner exist.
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

// The first dump shows the initial state, the second the result of the actions. Several inputs are
// chosen to be changed on the way in: the long name is cut to its first 16 characters, "4x2" loses
// its letter and becomes 42, and the file answer gains the extension .mot. Scroll bar 135 ends at
// 20 because the thumb position is absolute and overrides the line step before it.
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
scroll 131 page-down
scroll 135 line-down
scroll 135 thumb 20
spin 134 up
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
                             "114 edit \"/tmp/fw/QF7410A.mot\"", "144 bigtext \"3\"",
                             "131 trackbar \"\" visible=1 enabled=1 checked=0 pos=40", "132 static \"40\"",
                             "135 scrollbar \"\" visible=1 enabled=1 checked=0 pos=20", "133 edit \"6\"",
                             "143 preview \"\" visible=1 enabled=1 checked=0 image=32x32 zoom=0 scroll=0,0"})
        EXPECT_NE(qt.out.find(line), std::string::npos) << line;
}

TEST(QtBackend, PasswordDialogSameOnBothAndTheCodeIsTaken)
{
    const std::string script = "type 1000 WILLOWS\ndump\nclick OK\n";
    const Outcome headless = RunHeadless<CPasswordDialog>(script);
    const Outcome qt = RunQt<CPasswordDialog>(script);
    EXPECT_EQ(qt.code, 0) << qt.err;
    EXPECT_EQ(qt.out, headless.out);
    // Seven typed letters must come out as seven stars, so the dump shows the length but not the
    // text.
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
        // An old picture must go first, or a run that writes none would pass on the file of an
        // earlier one.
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

TEST(QtBackend, GrowingControlFollowsTheResizedWindowAndKeepsItsFixedPitchFont)
{
    // Only control 11 may grow. The single-line field, the buttons and the second multi-line field
    // surround it in other rows, so a layout that shares out extra space would show up in their
    // sizes.
    CDialog dlg(ParseDialogTemplate("dialog 9102\n"
                                    "caption \"Sizes\"\n"
                                    "style resizable\n"
                                    "control 10 edit \"\" width=10 at=0,0\n"
                                    "control 1 button \"Load\" at=0,1\n"
                                    "control 11 edit \"\" multiline readonly grow=xy font=\"FixedSys\",14,fixed at=1,0,2\n"
                                    "control 12 edit \"\" multiline height=3 at=2,0,2\n"
                                    "control 2 button \"Close\" at=3,1\n"));
    RunSteps(dlg, {[&] {
        QWidget* window = WindowOf("Sizes");
        // An ASSERT returns from the lambda only, not from the test. The rest of the step is
        // skipped, which is why later lines can rely on the pointer.
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        QPlainTextEdit *text = nullptr, *notes = nullptr;
        // Both multi-line fields are the same widget class; the readonly style tells control 11
        // from control 12.
        for (auto* e : window->findChildren<QPlainTextEdit*>())
            (e->isReadOnly() ? text : notes) = e;
        auto* address = window->findChild<QLineEdit*>();
        QPushButton* load = nullptr;
        for (auto* b : window->findChildren<QPushButton*>())
            if (b->text() == "Load")
                load = b;
        ASSERT_TRUE(text && notes && address && load);
        // QFontInfo describes the font really in use, while QFont holds the one asked for. Where
        // FixedSys is not installed, the substitute must still be fixed pitch.
        EXPECT_TRUE(QFontInfo(text->font()).fixedPitch());
        EXPECT_EQ(text->font().pointSize(), 14);
        EXPECT_EQ(dlg.ClientWidth(), window->width()); // the shown size reached the dialog

        const QRect textBefore = text->geometry(), loadBefore = load->geometry();
        const QSize notesBefore = notes->size(), addressBefore = address->size();
        const QSize before = window->size();
        EXPECT_EQ(automation::Resize(before.width() + 200, before.height() + 150), "");
        QCoreApplication::processEvents();
        EXPECT_EQ(window->size(), before + QSize(200, 150));
        EXPECT_EQ(dlg.ClientWidth(), before.width() + 200);
        EXPECT_EQ(dlg.ClientHeight(), before.height() + 150);
        // The growing field takes all of the change; the others keep their size, also those
        // that would stretch in a plain grid.
        EXPECT_EQ(text->geometry().topLeft(), textBefore.topLeft());
        EXPECT_EQ(text->geometry().size(), textBefore.size() + QSize(200, 150));
        EXPECT_EQ(load->geometry().size(), loadBefore.size());
        // Only the top edge is compared, since the button may shift sideways as the columns
        // change.
        EXPECT_EQ(load->geometry().top(), loadBefore.top());
        EXPECT_EQ(notes->size(), notesBefore);
        EXPECT_EQ(address->size(), addressBefore);
        dlg.EndDialog(IDOK);
    }});
}

TEST(QtBackend, StaticTextMnemonicMovesTheFocusToTheNextControl)
{
    CDialog dlg(ParseDialogTemplate("dialog 9100\n"
                                    "caption \"Mnemonics\"\n"
                                    "control -1 static \"S&erial Number:\"\n"
                                    "control 1320 edit \"\"\n"
                                    "control -1 static \"Plain && simple\"\n"
                                    "control 1 button \"OK\"\n"
                                    "control -1 static \"&Last\"\n"));
    RunSteps(dlg, {[&] {
        QWidget* window = WindowOf("Mnemonics");
        ASSERT_NE(window, nullptr);
        QLabel* serial = LabelOf(window, "S&erial Number:");
        QLabel* plain = LabelOf(window, "Plain && simple");
        QLabel* last = LabelOf(window, "&Last");
        ASSERT_TRUE(serial && plain && last);
        // A buddy is the widget that QLabel focuses on its mnemonic. The cast gives null for a
        // buddy of another class, so this also shows that it is the edit field.
        auto* edit = qobject_cast<QLineEdit*>(serial->buddy());
        ASSERT_NE(edit, nullptr); // the '&' marks the letter instead of showing
        // "&&" stands for a plain '&' and is no mnemonic, so there is no buddy although a button
        // follows.
        EXPECT_EQ(plain->buddy(), nullptr);
        EXPECT_EQ(last->buddy(), nullptr); // nothing after it takes the focus

        // Shortcuts fire only in the active window, so it is activated and the events handled
        // before the key is sent.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
        // Puts the focus elsewhere first; otherwise the field might have had it from the start and
        // the key would prove nothing.
        window->findChild<QPushButton*>()->setFocus();
        EXPECT_TRUE(qt_sendShortcutOverrideEvent(window, 0, Qt::Key_E, Qt::AltModifier, "e", false, 1));
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), edit);
        dlg.EndDialog(IDOK);
    }});
}

TEST(QtBackend, MessageBoxesAndSmallDialogsShowTheirWholeTextAndCaption)
{
    // The width a title bar needs at least for a caption, as desktop message boxes reckon it.
    auto captionFits = [](QWidget* window) {
        QFont bold = QApplication::font();
        bold.setBold(true);
        return window->width() >= QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 50;
    };
    const std::string text = "This function is not available yet.";
    CMessageBoxDlg box(text, "7010_7410_M840_845_850 Tool", MB_OK | MB_ICONERROR);
    RunSteps(box, {[&] {
        QWidget* window = WindowOf("7010_7410_M840_845_850 Tool");
        ASSERT_NE(window, nullptr);
        QLabel* label = LabelOf(window, QString::fromStdString(text));
        ASSERT_NE(label, nullptr);
        const QFontMetrics fm(label->font());
        EXPECT_GE(label->width(), fm.horizontalAdvance(QString::fromStdString(text))); // one line, unwrapped
        // Less than two line heights means one line: with a spacing of 16 the label must ask for
        // under 32 pixels.
        EXPECT_LT(label->heightForWidth(label->width()), 2 * fm.lineSpacing());
        EXPECT_TRUE(captionFits(window)) << window->width();
        // The error icon is the desktop's own.
        bool icon = false;
        for (QLabel* l : window->findChildren<QLabel*>())
            icon = icon || !l->pixmap().isNull();
        EXPECT_TRUE(icon);
        box.EndDialog(IDOK);
    }});

    // A long text wraps instead of making the box as wide as the text.
    CMessageBoxDlg longBox(std::string(60, 'w') + " " + std::string(60, 'w') + " " + std::string(60, 'w'), "Long",
                           MB_OK);
    RunSteps(longBox, {[&] {
        QWidget* window = WindowOf("Long");
        ASSERT_NE(window, nullptr);
        const QFontMetrics fm(window->font());
        // Three words of 60 letters and two blanks make 182 characters; the box must be narrower
        // than that many letters in one row.
        EXPECT_LT(window->width(), fm.horizontalAdvance(QString(182, 'w')));
        longBox.EndDialog(IDOK);
    }});

    CDialog config(ParseDialogTemplate("dialog 9101\ncaption \"Config\"\ncontrol -1 static \"No.\"\n"));
    RunSteps(config, {[&] {
        QWidget* window = WindowOf("Config");
        ASSERT_NE(window, nullptr);
        // The text "No." is shorter than the caption, so the width has to come from what the
        // caption needs.
        EXPECT_TRUE(captionFits(window)) << window->width();
        config.EndDialog(IDOK);
    }});
}

// The busy picture is the style's moving bar (a range of 0..0) in the picture's place; another
// picture puts the bar away again.
TEST(QtBackend, BusyPictureShowsAMovingBar)
{
    CDialog dlg(ParseDialogTemplate("dialog 9102\ncaption \"Busy\"\ncontrol 10 static \"Working\"\n"
                                    "control 11 picture \"\" hidden\n"));
    RunSteps(dlg, {[&] {
        QWidget* window = WindowOf("Busy");
        ASSERT_NE(window, nullptr);
        // The bar does not exist until the busy picture is first set.
        EXPECT_EQ(window->findChild<QProgressBar*>(), nullptr);
        dlg.Item(11).SetPicture(kPictureBusy);
        dlg.ShowItem(11, true);
        auto* bar = window->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisibleTo(window));
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 0);
        EXPECT_GT(bar->parentWidget()->minimumWidth(), 0);
        dlg.Item(11).SetPicture(kPictureWarning);
        // The pointer is used again here, so the bar has to be hidden rather than deleted.
        EXPECT_FALSE(bar->isVisibleTo(window));
        dlg.EndDialog(IDOK);
    }});
}

} // namespace
