#include "ui/AllControlsDlg.h"
#include "ui/Automation.h"
#include "ui/Localise.h"
#include "ui/PasswordDialog.h"
#include "ui/headless/HeadlessBackend.h"

#include "app/base/LocText.h"
#include "ui/StepDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace ui;

namespace {

// UTF-8 (BMP only) to UTF-16LE bytes with a byte-order mark.
std::string Utf16(const std::string& s)
{
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < s.size();) {
        unsigned c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : 2;
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : 0x0F;
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// A localisation file with German (1031) texts for the password dialog and a font.
struct LocalisedGerman : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("korvo-ui-loc-" + std::to_string(::getpid()));
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "Daruzuz");
        const std::string text =
            "1033=English\r\n1031=German\r\n\r\n"
            "English=Password\r\nGerman=Kennwort\r\n\r\n"
            "English=Cancel\r\nGerman=キャンセル\r\n\r\n"
            "English=&Push\r\nGerman=&Drücken\r\n\r\n"
            "English=MS Sans Serif/8\r\nGerman=Arial/10\r\n";
        std::ofstream(dir / "Daruzuz" / "VarurezEziz.LOC", std::ios::binary) << Utf16(text);
        SetLocalisationDataFolder(dir.string());
        ResetLocalisation();
        SetTextLanguage(1031);
    }
    void TearDown() override
    {
        SetTextLanguage(1033);
        SetLocalisationDataFolder("");
        ResetLocalisation();
        std::filesystem::remove_all(dir);
    }
    CHeadlessBackend backend;
    StepDriver driver;
};

TEST_F(LocalisedGerman, PasswordDialogIsTranslatedAndBuiltWithTheLocalFont)
{
    CPasswordDialog dlg;
    std::string dump;
    driver.Then([&] {
        dump = automation::Dump(*automation::Active());
        automation::Click("Cancel");
    });
    dlg.DoModal();
    // Caption and non-empty texts translated, "OK" has no group and stays, the empty edit
    // stays empty.
    EXPECT_EQ(dump,
              "dialog \"Kennwort\"\n"
              "1000 edit \"\" visible=1 enabled=1 checked=0\n"
              "1 button \"OK\" visible=1 enabled=1 checked=0\n"
              "2 button \"キャンセル\" visible=1 enabled=1 checked=0\n");
    EXPECT_EQ(dlg.Font(), (DialogFont{"Arial", 10}));
}

TEST_F(LocalisedGerman, OnlyDirectTextsOfTheGivenDialogChange)
{
    // The all-controls dialog keeps its own font and does not localise itself; calling
    // LocaliseDialog on it translates its texts but not its child dialog's.
    CAllControlsDlg dlg;
    std::string push, child, group;
    driver.Then([&] {
        LocaliseDialog(dlg);
        push = dlg.GetDlgItemText(101);
        child = dlg.Child().Controls()[0]->Text();
        group = dlg.GetDlgItemText(110);
        dlg.EndDialog(0);
    });
    dlg.DoModal();
    EXPECT_EQ(push, "&Drücken");
    EXPECT_EQ(child, "Child dialog");
    EXPECT_EQ(group, "Texts"); // no translation: stays English
    EXPECT_EQ(dlg.Font(), (DialogFont{"MS Sans Serif", 8}));
}

} // namespace
