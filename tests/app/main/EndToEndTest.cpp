// The tool from start-up to its end, headless on virtual scanners, driven by the scripts in
// tests/app/scripts.
#include "app/main/ToolRig.h"

#include "cdb/CommandSet.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>

using apptest::CToolRig;
using apptest::ClaimCall;

namespace {

constexpr const char* kMainCaption = "7010_7410_M840_845_850 Tool";

// Every control of the main dialog that a role or a model may show or hide.
const std::set<int> kFunctionIds = {1119, 1029, 1028, 1289, 1025, 9,    1290, 1020, 1127, 8,    1143,
                                    1003, 1031, 1291, 1002, 1026, 1024, 1032, 1139, 1137, 1138, 10,
                                    1165, 1249, 2500, 1250, 1314, 1315, 1401, 1316, 1342};
const std::set<int> kAlways = {1119, 1029, 1028, 1289, 1025, 8, 1143, 1003, 1031, 1139, 1138};
const std::set<int> kRole5And6 = {1020, 1127, 1002, 1026, 1024, 1249, 1290, 1291};

std::set<int> Join(std::initializer_list<std::set<int>> sets)
{
    std::set<int> out;
    for (const auto& s : sets)
        out.insert(s.begin(), s.end());
    return out;
}

struct MainDialogCase {
    const char* what;
    const char* code;
    const char* model;
    const char* revision;
    std::set<int> visible;
    bool comboEnabled;
};

TEST(EndToEnd, MainDialogShowsTheButtonsOfRoleAndModel)
{
    const MainDialogCase cases[] = {
        {"role 1, QF-7410A: only the buttons everyone has", "PLOVER", "QF-7410A", "", kAlways, false},
        {"role 6, QF-M850 at 0.10: role buttons, scaling, scale rate and the combo", "QUAIL", "QF-M850", "0.10",
         Join({kAlways, kRole5And6, {1315, 1314, 1342}}), true},
        {"role 6, QF-M840 at 0.07: no image-sensor combo", "QUAIL", "QF-M840", "0.07",
         Join({kAlways, kRole5And6, {1315, 1314}}), false},
        {"role 1, QF-M850 at 0.10: the combo shown but disabled", "PLOVER", "QF-M850", "0.10",
         Join({kAlways, {1315, 1342}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CToolRig rig;
        rig.WriteKeyFile(c.code);
        rig.Attach(c.model, c.revision);
        const auto o = rig.Run(CToolRig::Script("main-dialog.txt"));
        ASSERT_EQ(o.scriptResult, 0) << o.err;
        const auto controls = apptest::ParseDump(o.out, kMainCaption);
        for (int id : kFunctionIds) {
            const auto* ctl = apptest::FindControl(controls, id);
            ASSERT_NE(ctl, nullptr) << "control " << id << " missing";
            EXPECT_EQ(ctl->visible, c.visible.count(id) == 1) << "control " << id;
        }
        EXPECT_EQ(apptest::FindControl(controls, 1342)->enabled, c.comboEnabled);
    }
}

TEST(EndToEnd, RoleFromKeyFileProfileOrPasswordDialog)
{
    struct Case {
        const char* what;
        const char* keyFile;    // nullptr: none
        const char* profileKey; // nullptr: none
        const char* script;
        UserRole role;
    };
    const Case cases[] = {
        {"key file, lower case", "quail\n", "PLOVER", "main-dialog.txt", kRoleAdmin},
        {"profile", nullptr, "plover", "main-dialog.txt", kRoleService},
        {"password dialog after a wrong code", nullptr, nullptr, "password.txt", kRoleService},
        {"password dialog cancelled", nullptr, nullptr, "password-cancel.txt", kRoleNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CToolRig rig;
        if (c.keyFile)
            rig.WriteKeyFile(c.keyFile);
        if (c.profileKey)
            rig.WriteProfileString("General", "Key", c.profileKey);
        auto& scanner = rig.Attach("QF-7410A");
        const auto o = rig.Run(CToolRig::Script(c.script));
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_EQ(o.role, c.role);
        if (c.role == kRoleNone) {
            EXPECT_TRUE(rig.Claims().empty());
            EXPECT_TRUE(scanner.Commands().empty()) << "the scanner is not even looked for";
        } else {
            EXPECT_EQ(rig.Claims().size(), 2u);
        }
    }
}

TEST(EndToEnd, ScannerInItsBootProgramShowsNoCountAndNoSerial)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-7410A");
    CommandBlock boot = cmd::EnterBootMode();
    scanner.Device().Execute({boot.cdb.GetData(), boot.cdb.GetSize()}, {}, 0);
    rig.Backend().Clock().Advance(std::chrono::seconds(1));
    ASSERT_EQ(scanner.Device().Mode(), vscanner::FirmwareMode::Boot);
    const auto o = rig.Run(CToolRig::Script("boot-program.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_NE(o.out.find("QF-7410A"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Serial No"), std::string::npos) << o.out;
}

TEST(EndToEnd, FirmwareLoadShowsItsProgressHalfWayAndLeavesTheScannerInItsBootProgram)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-7410A");
    // 100 bytes in the 8 KiB block at 100F8000h and 100 in the 16 KiB block at 100FC000h.
    auto line = [](std::uint32_t address) {
        std::string text;
        unsigned sum = 4 + 100 + 1;
        char buf[8];
        std::snprintf(buf, sizeof buf, "S3%02X", 4 + 100 + 1);
        text = buf;
        for (int i = 3; i >= 0; --i) {
            const unsigned b = (address >> (8 * i)) & 0xFFu;
            sum += b;
            std::snprintf(buf, sizeof buf, "%02X", b);
            text += buf;
        }
        for (unsigned i = 0; i < 100; ++i) {
            sum += i;
            std::snprintf(buf, sizeof buf, "%02X", i);
            text += buf;
        }
        std::snprintf(buf, sizeof buf, "%02X\n", ~sum & 0xFFu);
        return text + buf;
    };
    std::ofstream(rig.Folder() / "two-blocks.mot") << line(0x100F8000) + line(0x100FC000);
    std::string script = CToolRig::Script("firmware-load.txt");
    for (std::size_t at; (at = script.find("@FOLDER@")) != std::string::npos;)
        script.replace(at, 8, rig.Folder().string());

    const auto o = rig.Run(script);
    ASSERT_EQ(o.scriptResult, 0) << o.err << o.out;
    // Held at the third write: two pieces written of 24576 bytes; then at the second read.
    for (const char* shown : {
             "1043 static \"Writing data...\" visible=1 enabled=1 checked=0\n"
             "1042 static \"2048 / 24576\" visible=1 enabled=1 checked=0\n"
             "1041 progress \"\" visible=1 enabled=1 checked=0 pos=2048 range=0..24576\n"
             "1044 static \"Compare Status\" visible=1 enabled=1 checked=0\n"
             "1045 static \"0 / 0\" visible=1 enabled=1 checked=0\n"
             "1046 progress \"\" visible=1 enabled=1 checked=0 pos=0 range=0..24576\n",
             "1043 static \"Write data completed.\" visible=1 enabled=1 checked=0\n"
             "1042 static \"24576 / 24576\" visible=1 enabled=1 checked=0\n"
             "1041 progress \"\" visible=1 enabled=1 checked=0 pos=24576 range=0..24576\n"
             "1044 static \"Compare data...\" visible=1 enabled=1 checked=0\n"
             "1045 static \"1024 / 24576\" visible=1 enabled=1 checked=0\n"
             "1046 progress \"\" visible=1 enabled=1 checked=0 pos=1024 range=0..24576\n",
         })
        EXPECT_NE(o.out.find(shown), std::string::npos) << shown << "\n" << o.out;
    const auto& device = scanner.Device();
    EXPECT_EQ(device.Mode(), vscanner::FirmwareMode::Boot);
    const auto written = device.FlashBytes(0x100FC000, 101);
    for (unsigned i = 0; i < 100; ++i)
        EXPECT_EQ(written[i], i);
    EXPECT_EQ(written[100], 0xFF);
}

TEST(EndToEnd, CountersAreWrittenReadBackAndTheRollerReset)
{
    CToolRig rig;
    rig.WriteKeyFile("QUAIL");
    rig.Attach("QF-7410A");
    const auto o = rig.Run(CToolRig::Script("counters.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
}

TEST(EndToEnd, TestScanFromTheMainDialogSavesOneSheetAndRefusesBothSides)
{
    CToolRig rig;
    rig.WriteKeyFile("QUAIL");
    auto& scanner = rig.Attach("QF-7410A");
    std::string script = CToolRig::Script("test-scan.txt");
    for (std::size_t at; (at = script.find("@FOLDER@")) != std::string::npos;)
        script.replace(at, 8, rig.Folder().string());
    const auto o = rig.Run(script);
    ASSERT_EQ(o.scriptResult, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("2808 x "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" pixels per side, 300 dpi, gray"), std::string::npos) << o.out;
    // One gray sheet of a side's full width at 300 dpi, as a bitmap.
    std::ifstream in(rig.Folder() / "page.bmp", std::ios::binary);
    std::vector<char> head(30);
    ASSERT_TRUE(in.read(head.data(), static_cast<std::streamsize>(head.size())));
    EXPECT_EQ(std::string(head.data(), 2), "BM");
    const auto word = [&](std::size_t at, std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t k = n; k-- > 0;)
            v = v << 8 | static_cast<std::uint8_t>(head[at + k]);
        return v;
    };
    EXPECT_EQ(word(18, 4), 2808u);
    EXPECT_EQ(word(28, 2), 8u);
    EXPECT_EQ(scanner.Device().SheetsOnTray(), 0) << "the sheet went through";
}

TEST(EndToEnd, SerialNumberOfTwentyCharactersIsStoredAsFifteen)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    auto& scanner = rig.Attach("QF-7410A");
    const auto o = rig.Run(CToolRig::Script("serial-number.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    const auto page = scanner.Device().ServicePage(0);
    ASSERT_GE(page.size(), 124u);
    const std::string stored(page.begin() + 108, page.begin() + 124);
    EXPECT_EQ(stored, std::string("ABCDEFGHIJKLMNO") + '\0');
}

TEST(EndToEnd, NoDeviceThenRescanFindsTheScannerAttachedMeanwhile)
{
    CToolRig rig;
    rig.WriteKeyFile("PLOVER");
    const auto o = rig.Run(CToolRig::Script("no-device-rescan.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_EQ(rig.Claims(), (std::vector<ClaimCall>{{"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", false},
                                                    {"ZAM_MUTEX_QF-7410A-Norvane QF-7410A", "QF-7410A", true}}));
}

TEST(EndToEnd, RestartWaitReconnectsAfterTheArrivalOrGivesUpAtItsLimit)
{
    struct Case {
        const char* script;
        const char* result;
    };
    for (const Case c : {Case{"wait-device-arrival.txt", "wait-device-arrival reconnected after 5000 ms\n"},
                         Case{"wait-device-arrival-limit.txt", "wait-device-arrival gave up after 60000 ms\n"}}) {
        SCOPED_TRACE(c.script);
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach("QF-7410A");
        scanner.Device().SetNoReturnAfterReset(true);
        const auto o = rig.Run(CToolRig::Script(c.script));
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_NE(o.out.find(c.result), std::string::npos) << o.out;
    }
}

TEST(EndToEnd, VirtualScannerControlLineReachesTheScannerAndAWrongOneFailsTheScript)
{
    {
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach("QF-7410A");
        ASSERT_NE(scanner.Device().SheetsOnTray(), 3);
        ASSERT_FALSE(scanner.Device().WhitePlateIn());
        const auto o = rig.Run(CToolRig::Script("vscanner-controls.txt"));
        EXPECT_EQ(o.scriptResult, 0) << o.err;
        EXPECT_EQ(scanner.Device().SheetsOnTray(), 3);
        EXPECT_TRUE(scanner.Device().WhitePlateIn());
    }
    {
        CToolRig rig;
        rig.WriteKeyFile("PLOVER");
        auto& scanner = rig.Attach("QF-7410A");
        const int sheets = scanner.Device().SheetsOnTray();
        const auto o = rig.Run(CToolRig::Script("vscanner-wrong-control.txt"));
        EXPECT_EQ(o.scriptResult, 1);
        EXPECT_NE(o.err.find("line 3 (host vscanner tray many): unknown scenario control: tray many"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(scanner.Device().SheetsOnTray(), sheets) << "a wrong line changes nothing";
    }
}

} // namespace
