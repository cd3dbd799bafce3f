/*
 * Tests how dialog descriptions written as text become CDialogTemplate values. Literal texts go to
 * ParseDialogTemplate, and the resulting fields, or the message of the TemplateError it throws,
 * are compared with what the text says. Other checks load the shipped templates as a set, once for
 * their captions and fonts and once for the pictures they name. The last test also builds a
 * CDialog from a parsed template, to tie picture numbers to what the controls hold at the start.
 */
#include "ui/DialogTemplate.h"
#include "ui/Dialog.h"
#include "ui/Pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace ui;

TEST(DialogTemplate, EveryTemplateOfTheResourcesIsValid)
{
    const auto all = LoadAllDialogTemplates(std::string(KORVO_SOURCE_DIR) + "/resources/dialogs");
    // Guards the loop below, which would pass without checking anything if the folder gave no
    // templates.
    ASSERT_TRUE(all.count(140));
    // The wait windows have no title bar, nor the adjustment runner; the ultrasonic monitor's
    // page is a child window.
    const std::set<int> untitled = {148, 158, 184, 1186};
    for (const auto& [id, t] : all) {
        // Compares both ways: a listed dialog that gains a caption fails just as an unlisted one
        // without a caption does.
        EXPECT_EQ(t.caption.empty(), untitled.count(id) != 0) << t.source;
        EXPECT_GT(t.font.pointSize, 0) << t.source;
    }
}

TEST(DialogTemplate, ParsesControlsInOrderWithStylesAndLayout)
{
    // The raw string opens with a line break, so the parser has to skip an empty line before it
    // reaches the dialog line.
    const auto t = ParseDialogTemplate(R"(
dialog 7
caption "Say \"hi\""
font "Arial" 10
control 10 group "G"
control 11 edit "x" password readonly limit=8 in=10 at=2,1,3
control 12 edit "" in=10
control 13 spin "" buddy=12 at=4,0
control -1 static "lbl"
)");
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.caption, "Say \"hi\"");
    EXPECT_EQ(t.font, (DialogFont{"Arial", 10}));
    ASSERT_EQ(t.controls.size(), 5u);
    const auto& e = t.controls[1];
    EXPECT_EQ(e.kind, Kind::Edit);
    EXPECT_EQ(e.style, unsigned(StylePassword | StyleReadOnly));
    EXPECT_EQ(e.limit, 8);
    EXPECT_EQ(e.layout.in, 10);
    EXPECT_EQ(e.layout.row, 2);
    EXPECT_EQ(e.layout.colSpan, 3);
    // Without at=, a control takes the next free row of its container.
    EXPECT_EQ(t.controls[2].layout.row, 3);
    EXPECT_EQ(t.controls[3].buddy, 12);
    // The spin sits in row 4 by its at=4,0, so the static text after it, which has no at=, lands
    // in row 5.
    EXPECT_EQ(t.controls[4].layout.row, 5);
}

TEST(DialogTemplate, ResizableStyleGrowAnchorsAndControlFonts)
{
    const auto t = ParseDialogTemplate(R"(
dialog 8
caption "Sizes"
style resizable
control 10 edit "" at=0,0
control 11 edit "" multiline grow=xy font="FixedSys",14,fixed at=1,0,3
control 12 static "" grow=x font="Courier New",10
control 13 listview "" grow=y
)");
    EXPECT_TRUE(t.resizable);
    ASSERT_EQ(t.controls.size(), 4u);
    EXPECT_EQ(t.controls[0].grow, unsigned(GrowNone));
    EXPECT_FALSE(t.controls[0].font);
    EXPECT_EQ(t.controls[1].grow, unsigned(GrowX | GrowY));
    EXPECT_EQ(t.controls[1].font, (ControlFont{"FixedSys", 14, true}));
    EXPECT_EQ(t.controls[1].style, unsigned(StyleMultiLine));
    EXPECT_EQ(t.controls[1].layout.colSpan, 3);
    EXPECT_EQ(t.controls[2].grow, unsigned(GrowX));
    EXPECT_EQ(t.controls[2].font, (ControlFont{"Courier New", 10, false})); // a blank inside the quotes
    EXPECT_EQ(t.controls[3].grow, unsigned(GrowY));
    // The template form reads back the same.
    EXPECT_EQ(ControlFontText(*t.controls[2].font), "\"Courier New\",10");
    EXPECT_FALSE(ParseDialogTemplate("dialog 9\ncontrol 1 button \"OK\"").resizable);
}

TEST(DialogTemplate, FaultsNameTheLine)
{
    // The message is only a part of the full text and starts, where a line is at fault, with its
    // number counted from 1: a second control 5 on the third line gives :3:. A text without a
    // dialog line has no line to blame, so its message carries no number.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"dialog 1\ncontrol 5 button \"a\"\ncontrol 5 edit \"\"", ":3: duplicate control id 5"},
        {"dialog 1\ncontrol 5 knob \"a\"", ":2: unknown control kind knob"},
        {"dialog 1\ncontrol 5 button \"a\" shiny", ":2: unknown style shiny"},
        {"dialog 1\ncontrol 5 button \"a\"\ncontrol 6 edit \"\" in=5", ":3: in=5 is not an earlier group box"},
        {"dialog 1\ncontrol 5 button \"a\"\ncontrol 6 spin \"\" buddy=5", ":3: buddy="},
        {"dialog 1\ncontrol -1 button \"a\"", ":2: only static texts"},
        {"dialog 1\ncontrol 5 button a", ":2: expected quoted text"},
        {"dialog 1\ncaption \"open", ":2: unterminated"},
        {"caption \"x\"", ":1: the first line must be: dialog <id>"},
        {"# nothing", "no dialog line"},
        {"dialog 1\ncontrol 5 button \"a\" at=1", ":2: expected at="},
        {"dialog 1\ncontrol 5 button \"a\" image=128", ":2: image= needs a picture control"},
        {"dialog 1\ncontrol 5 picture \"\" image?=0", ":2: image?= needs a picture control"},
        {"dialog 1\ncontrol 5 edit \"\" grow=xy", ":2: grow= needs \"style resizable\""},
        {"dialog 1\nstyle resizable\ncontrol 5 edit \"\" grow=z", ":3: expected grow=x"},
        {"dialog 1\nstyle sizable", ":2: expected: style resizable"},
        {"dialog 1\ncontrol 5 edit \"\" font=FixedSys,14", ":2: expected font="},
        {"dialog 1\ncontrol 5 edit \"\" font=\"FixedSys\"", ":2: expected font="},
        {"dialog 1\ncontrol 5 edit \"\" font=\"FixedSys\",0", ":2: expected font="},
        {"dialog 1\ncontrol 5 edit \"\" font=\"FixedSys\",14,bold", ":2: expected font="},
        {"dialog 1\ncontrol 5 edit \"\" font=\"Fixed,14", ":2: unterminated"},
    };
    for (const auto& c : cases) {
        try {
            ParseDialogTemplate(c.text, "t.dlg");
            // Reached only when nothing was thrown. It records the failure and goes on, so one
            // accepted text does not hide the others.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const TemplateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DialogTemplate, LocalisedFontOnlyForTheListedDialogs)
{
    // Without a localisation file the localised font is the default one; what matters is
    // which dialogs take it: 140 does, the test dialog 9000 keeps its own.
    EXPECT_TRUE(UsesLocalDialogFont(140));
    EXPECT_TRUE(UsesLocalDialogFont(153));
    EXPECT_FALSE(UsesLocalDialogFont(149));
    EXPECT_FALSE(UsesLocalDialogFont(9000));
}

TEST(DialogTemplate, PicturesNamedByTemplatesShip)
{
    // What the build checks: every picture of the shipped templates is there.
    EXPECT_EQ(MissingPictures(LoadAllDialogTemplates(DialogTemplateDir()), PictureDir()), std::vector<std::string>{});

    namespace fs = std::filesystem;
    // Cleared first, because a run that stopped at an ASSERT skips the removal at the end, and an
    // old file here could hide a missing picture.
    const fs::path dir = fs::path(::testing::TempDir()) / "pictures-check";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The contents are no real images, so the check has to go by the files being there. Each
    // stream is a temporary that closes at the end of its statement, before the folder is
    // searched.
    std::ofstream(dir / "200.png") << "png";
    std::ofstream(dir / "201.svg") << "<svg/>";
    std::map<int, CDialogTemplate> templates;
    templates[1] = ParseDialogTemplate("dialog 1\n"
                                       "control 10 picture \"\" image=200\n"   // a PNG
                                       "control 11 picture \"\" image=201\n"   // an SVG
                                       "control 12 picture \"\" image=32515\n" // the desktop's warning icon
                                       "control 13 picture \"\" image?=202\n"  // may be left out
                                       "control 14 picture \"\" image=203\n"   // missing
                                       "control 15 picture \"\"\n",            // names none
                                       "one.dlg");
    const auto missing = MissingPictures(templates, dir);
    // Of the six controls only 14 is reported: 200 and 201 have files, 32515 needs none, 202 is
    // optional and 15 names no picture.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].find("one.dlg: control 14 names picture 203"), std::string::npos) << missing[0];

    // The picture named is the one a control shows from the start.
    CDialog dlg(templates[1]);
    EXPECT_EQ(dlg.Item(10).Picture(), 200);
    // An optional picture is still set as the control's number though its file is absent.
    EXPECT_EQ(dlg.Item(13).Picture(), 202);
    EXPECT_EQ(dlg.Item(15).Picture(), 0);
    fs::remove_all(dir);
}
