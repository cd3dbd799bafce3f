// The factory role's screen, headless on virtual scanners: what each model group shows, the
// live indicators, the serial number, the choice of applications, a scanner lost while the
// poll runs, and whole units from the adjustments to the hand-over with their records.
#include "app/FactoryQAMode.h"
#include "app/main/ToolRig.h"

#include "vscanner/ModelInfo.h"
#include "vscanner/SenseData.h"
#include "vscanner/VirtualScanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using apptest::CToolRig;
using apptest::DumpedControl;
using apptest::FindControl;
using apptest::ParseDump;
using apptest::ScopedEnv;

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields of a units.log line after its date and time.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        fields.push_back(f);
    if (!fields.empty())
        fields.erase(fields.begin());
    return fields;
}

// The picture a dumped picture control shows.
int PictureOf(const std::string& out, int id)
{
    // Control lines of the last dump: "<id> picture "" ... picture=<n>".
    int picture = -1;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        int lineId = 0;
        std::string kind;
        if (!(l >> lineId >> kind) || lineId != id || kind != "picture")
            continue;
        const auto at = line.find(" picture=");
        if (at != std::string::npos)
            picture = std::atoi(line.c_str() + at + 9);
    }
    return picture;
}

// Every dump of the screen in a script's output, in order.
std::vector<std::string> ScreenDumps(const std::string& out)
{
    const std::string head = "dialog \"Factory Mode\"";
    std::vector<std::string> dumps;
    for (size_t at = out.find(head); at != std::string::npos;) {
        const size_t end = out.find(head, at + 1);
        dumps.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return dumps;
}

// The factory worker's tool: the log, units.log and the factory log in the rig's folder, and
// two scanning applications (the probe under two names) whose runs are recorded.
struct FactoryRig {
    FactoryRig()
        : tmp("TMPDIR", rig.Folder().string()), record("KORVO_HANDOVER_RECORD", (rig.Folder() / "argv").string())
    {
        rig.WriteKeyFile("GRANITE\n");
        rig.WriteProfileString("General", "WRITELOG", "1");
        fs::create_symlink(KORVO_HANDOVER_PROBE, scanApp);
        fs::create_symlink(KORVO_HANDOVER_PROBE, pellix);
        settings = rig.Folder() / "settings.ini";
        std::ofstream(settings) << "[Serial Number]\nQF-M850=QLX\n";
        CFactoryQAMode::SetSettingsFile(settings);
    }
    ~FactoryRig() { CFactoryQAMode::SetSettingsFile({}); }

    void ChooseApplications()
    {
        rig.WriteProfileString(CFactoryQAMode::kSection, "Selected Application", scanApp.string());
        rig.WriteProfileString(CFactoryQAMode::kSection, "Selected Application1", pellix.string());
    }

    // The argument vectors of the applications' runs, in order.
    std::vector<std::vector<std::string>> Runs() const
    {
        std::vector<std::vector<std::string>> runs(1);
        for (const auto& line : Lines(ReadFile(rig.Folder() / "argv"))) {
            if (line == "--")
                runs.emplace_back();
            else
                runs.back().push_back(line);
        }
        runs.pop_back();
        return runs;
    }

    std::string Log() const { return ReadFile(rig.Folder() / "KorvoTool.log"); }
    std::vector<std::string> Units() const
    {
        return Lines(ReadFile(rig.Folder() / "data" / "korvotool" / "units.log"));
    }

    CToolRig rig;
    ScopedEnv tmp;
    ScopedEnv record;
    fs::path scanApp = rig.Folder() / "scanapp";
    fs::path pellix = rig.Folder() / "Pellix3";
    fs::path settings;
};

vscanner::ScannerConfig Config(vscanner::Model model, const std::string& serial, const std::string& revision = "0.13")
{
    vscanner::ScannerConfig c;
    c.model = model;
    c.serialNumber = serial;
    c.mainRevision = revision;
    return c;
}

// A script run on the factory screen: it waits for the screen, runs the lines, then closes
// the screen and ends the tool.
std::string OnTheScreen(const std::string& lines)
{
    return "wait-for \"Factory Mode\" 0\n" + lines +
           "click \"&9. Close\"\n"
           "wait-for \"Factory Mode\" 0\n"
           "click &End\n";
}

const std::string kOpenAndDump = OnTheScreen("dump\n");

TEST(FactoryScreen, EachModelGroupShowsItsStepsFieldsAndIndicators)
{
    const std::set<int> serialFields = {1169, 1334, 1333, 1170};
    struct Case {
        vscanner::Model model;
        const char* revision;
        const char* serial;
        std::set<int> visible; // of the ids below
        const char* prefix;
        const char* tail;
    };
    // Ids whose visibility depends on the group; 1023 and 1025 always show.
    const std::vector<int> ids = {1169, 1334, 1333, 1170, 1168, 1343, 1021, 1022, 1024, 1320, 1321, 1250, 1251, 1192};
    const Case cases[] = {
        {vscanner::Model::QF7410A, "0.13", "VS0000001", {1250, 1251, 1192}, "", ""},
        {vscanner::Model::QFM845, "0.13", "MRX12345", {1169, 1334, 1333, 1170, 1168, 1021, 1320}, "MRX", "12345"},
        // The installation's settings file names this model's prefix.
        {vscanner::Model::QFM850, "0.13", "QLX777", {1169, 1334, 1333, 1170, 1168, 1343, 1021, 1022, 1024, 1321},
         "QLX", "777"},
        // Firmware before 0.08 keeps no image sensor version.
        {vscanner::Model::QFM840, "0.07", "QLN3555", {1169, 1334, 1333, 1170, 1168, 1021, 1022, 1024, 1321},
         "QLN3", "555"},
    };
    for (const auto& c : cases) {
        const std::string model = vscanner::GetModelInfo(c.model).name;
        SCOPED_TRACE(model);
        FactoryRig f;
        f.rig.Attach(Config(c.model, c.serial, c.revision));
        const auto o = f.rig.Run(kOpenAndDump);
        ASSERT_EQ(o.scriptResult, 0) << o.err;
        const auto controls = ParseDump(o.out, "Factory Mode");
        for (int id : ids) {
            const DumpedControl* control = FindControl(controls, id);
            ASSERT_NE(control, nullptr) << id;
            EXPECT_EQ(control->visible, c.visible.count(id) == 1) << id;
        }
        for (int id : {1023, 1025})
            EXPECT_TRUE(FindControl(controls, id)->visible) << id;
        const bool numbered = c.visible.count(1333) == 1;
        EXPECT_EQ(FindControl(controls, 1334)->text, c.prefix);
        EXPECT_EQ(FindControl(controls, 1333)->text, c.tail);
        // The scanner line: the inquiry text, a tab, the serial number of numbered models.
        const std::string line = FindControl(controls, 10)->text;
        EXPECT_NE(line.find(model), std::string::npos) << line;
        // The dump writes the tab as \t.
        EXPECT_EQ(line.substr(line.find("\\t") + 2), numbered ? c.serial : "") << line;
    }
}

TEST(FactoryScreen, IndicatorsFollowTheKeysAndSensorsAndGoInactiveWhenTheScannerIsLost)
{
    FactoryRig f;
    f.rig.Attach(Config(vscanner::Model::QF7410A, "VS1"));
    // Key 1 and the cover: their indicators show active; unplugged, one message, all inactive.
    const auto o = f.rig.Run(OnTheScreen("wait 300\n"
                                         "dump\n"
                                         "host vscanner key 1 press\n"
                                         "host vscanner cover open\n"
                                         "wait 300\n"
                                         "dump\n"
                                         "host unplug\n"
                                         "wait 300\n"
                                         "answer ok\n"
                                         "wait 1000\n"
                                         "dump\n"));
    ASSERT_EQ(o.scriptResult, 0) << o.err << f.Log();
    const auto dumps = ScreenDumps(o.out);
    ASSERT_EQ(dumps.size(), 3u) << o.out;
    struct Expect {
        int id, idle, active;
    };
    const Expect indicators[] = {{1250, 213, 212}, {1023, 141, 142}};
    for (const auto& i : indicators) {
        EXPECT_EQ(PictureOf(dumps[0], i.id), i.idle) << i.id;
        EXPECT_EQ(PictureOf(dumps[1], i.id), i.active) << i.id;
        EXPECT_EQ(PictureOf(dumps[2], i.id), i.idle) << i.id << " after the scanner was lost";
    }
    EXPECT_NE(f.Log().find("Factory screen: the scanner is gone"), std::string::npos);
}

TEST(FactoryScreen, SetWritesPrefixAndTailAndTheScannerHoldsThem)
{
    FactoryRig f;
    f.rig.Attach(Config(vscanner::Model::QFM845, "MRX12345"));
    // Enter in the tail field sets the number as "&Set." does; the main dialog of "&Repair..."
    // reads it back from the scanner.
    const auto o = f.rig.Run(OnTheScreen("type 1333 99999\n"
                                         "key Enter 1333\n"
                                         "print 10\n"
                                         "click &Repair...\n"
                                         "print 1119\n"
                                         "click &Close\n"));
    ASSERT_EQ(o.scriptResult, 0) << o.err;
    const auto lines = Lines(o.out);
    ASSERT_GE(lines.size(), 2u) << o.out;
    EXPECT_EQ(lines[0].substr(lines[0].find('\t') + 1), "MRX99999");
    EXPECT_NE(lines[1].find("Serial No : MRX99999"), std::string::npos) << lines[1];
    // Closed without the other steps: the unit has not passed.
    const auto units = f.Units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(Fields(units[0]), (std::vector<std::string>{"FACTORY", "QF-M845", "MRX99999", "Serial Number.result=OK",
                                                           "Scale Adjustment.result=none", "All Adjustment.result=none",
                                                           "Go to Application.result=none", "NG"}));
}

TEST(FactoryScreen, ScaleAdjustmentLogsTheFactoryScaleUnlessTheProfileSaysNot)
{
    for (const bool noLog : {false, true}) {
        SCOPED_TRACE(noLog ? "NoFactoryLog=1" : "logged");
        FactoryRig f;
        if (noLog)
            f.rig.WriteProfileString("Factory Mode", "NoFactoryLog", "1");
        f.rig.Attach(Config(vscanner::Model::QFM850, "QLX777"));
        const auto o = f.rig.Run(OnTheScreen("host vscanner sheet scale\n"
                                             "click \"&2. Scale Adjustment\"\n"
                                             "host run-until-done\n"
                                             "dump\n"));
        ASSERT_EQ(o.scriptResult, 0) << o.err << f.Log();
        const auto controls = ParseDump(ScreenDumps(o.out).at(0), "Factory Mode");
        EXPECT_TRUE(FindControl(controls, 1307)->visible) << "the step's done mark";
        EXPECT_FALSE(FindControl(controls, 1306)->visible);
        const fs::path log = f.rig.Folder() / "data" / "korvotool" / "MerixAdjustLog.log";
        if (noLog) {
            EXPECT_FALSE(fs::exists(log));
            continue;
        }
        // The serial number, a tab, the factory scale's deviation in percent ("%f").
        const auto lines = Lines(ReadFile(log));
        ASSERT_EQ(lines.size(), 1u);
        const auto tab = lines[0].find('\t');
        ASSERT_NE(tab, std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].substr(0, tab), "QLX777");
        const std::string percent = lines[0].substr(tab + 1);
        char* end = nullptr;
        const double value = std::strtod(percent.c_str(), &end);
        EXPECT_EQ(*end, '\0') << percent;
        EXPECT_EQ(percent.size() - percent.find('.'), 7u) << "six decimals: " << percent;
        EXPECT_LT(std::abs(value), 5.0) << percent;
        const auto units = f.Units();
        ASSERT_EQ(units.size(), 1u);
        EXPECT_NE(units[0].find("\tScale Adjustment.result=OK\t"), std::string::npos) << units[0];
    }
}

TEST(FactoryScreen, AStepTheRunnerEndsWithAnErrorStopsTheSequenceWithoutItsDoneMark)
{
    FactoryRig f;
    auto& scanner = f.rig.Attach(Config(vscanner::Model::QF7410A, "VS1"));
    // The runner's first command, the paper positioning, fails once. It is held until the
    // runner's window runs the next line, so the error box opens inside that line.
    f.rig.onClaim = [&](CKorvoToolApp&) {
        scanner.Device().FailOpcode(0x31, 0, vscanner::SenseCode{2, 0x3A, 0}, 1);
        scanner.Hold(0x31, 1);
    };
    const auto o = f.rig.Run(OnTheScreen("click \"&3. All Adjustment\"\n"
                                         "host run-until-done release\n"
                                         "answer ok\n"
                                         "dump\n"));
    ASSERT_EQ(o.scriptResult, 0) << o.err << f.Log();
    const auto controls = ParseDump(ScreenDumps(o.out).at(0), "Factory Mode");
    EXPECT_FALSE(FindControl(controls, 1306)->visible);
    // Nothing after the failed step ran: no light adjustment, no restart.
    EXPECT_EQ(f.Log().find("LightAdjustment"), std::string::npos);
    const auto units = f.Units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(Fields(units[0]), (std::vector<std::string>{"FACTORY", "QF-7410A", "VS1", "All Adjustment.result=NG",
                                                           "Go to Application.result=none", "NG"}));
}

TEST(FactoryScreen, ChosenImageSensorVersionIsWrittenAndReadBack)
{
    FactoryRig f;
    f.rig.Attach(Config(vscanner::Model::QFM850, "QLX1"));
    const auto o = f.rig.Run(OnTheScreen("dump\n"
                                         "select 1343 2\n"
                                         "dump\n"));
    ASSERT_EQ(o.scriptResult, 0) << o.err << f.Log();
    const auto dumps = ScreenDumps(o.out);
    ASSERT_EQ(dumps.size(), 2u);
    // What the combo shows after the choice is what the scanner holds when asked again.
    EXPECT_NE(dumps[0].find("selected=0"), std::string::npos) << dumps[0];
    EXPECT_NE(dumps[1].find("selected=2"), std::string::npos) << dumps[1];
}

TEST(FactoryScreen, SerialNumberBytesArePrefixAndTailCutToFifteenCharacters)
{
    struct Case {
        const char* prefix;
        const char* tail;
        std::string bytes;
    };
    const Case cases[] = {
        {"MRX", "99999", std::string("MRX99999") + std::string(8, '\0')},
        {"QLN3", "0123456789ABCDEF", std::string("QLN30123456789A") + std::string(1, '\0')},
        {"PREFIXLONGERTHAN15", "1", std::string("PREFIXLONGERTHA") + std::string(1, '\0')},
        {"", "", std::string(16, '\0')},
    };
    for (const auto& c : cases) {
        const auto bytes = CFactoryQAMode::SerialBytes(c.prefix, c.tail);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.prefix << " " << c.tail;
    }
}

TEST(FactoryScreen, ApplicationArgumentsNameTheIsisDriverOnlyForPellix3)
{
    // Vendor (8), product identification (16), revision (4).
    const std::string qf7010 = "NORVANE QF-7010A        0.13";
    const std::string m845 = "NORVANE QF-M845 USB     0.13";
    struct Case {
        std::string path, inquiry;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"/opt/scan/Pellix3", qf7010, {"/opt/scan/Pellix3", "/ISISDriverName:QF7010A.pxn"}},
        {"/opt/scan/PELLIX3", m845, {"/opt/scan/PELLIX3", "/ISISDriverName:QFM845USB.pxn"}},
        {"/opt/scan/scanapp", qf7010, {"/opt/scan/scanapp"}},
        {"/opt/scan/Pellix3.sh", qf7010, {"/opt/scan/Pellix3.sh"}},
        // No product identification to name the driver by.
        {"/opt/scan/Pellix3", "NORVANE QF-7010A", {"/opt/scan/Pellix3"}},
        {"", qf7010, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFactoryQAMode::ApplicationArguments(c.path, c.inquiry), c.argv) << c.path << " / " << c.inquiry;
}

TEST(FactoryScreen, SelectAppChoosesEverySlotAndHandsOverWithTheModelsOne)
{
    FactoryRig f;
    f.rig.Attach(Config(vscanner::Model::QF7410A, "VS1"));
    const std::string slot1 = (f.rig.Folder() / "for-7010").string();
    const std::string slot2 = (f.rig.Folder() / "for-m850").string();
    const auto o = f.rig.Run("wait-for \"Factory Mode\" 0\n"
                             "click \"&7. Select App\"\n"
                             "answer-file " +
                             f.scanApp.string() +
                             "\n"
                             "answer-file " +
                             slot1 +
                             "\n"
                             "answer-file " +
                             slot2 +
                             "\n"
                             "host run-until-done\n"
                             "click &End\n");
    ASSERT_EQ(o.scriptResult, 0) << o.err << f.Log();
    // A QF-7410A runs slot 0; the three choices are kept once it has started.
    EXPECT_EQ(f.Runs(), (std::vector<std::vector<std::string>>{{f.scanApp.string()}}));
    EXPECT_EQ(f.rig.ReadProfileString("FactoryQAMode", "Selected Application"), f.scanApp.string());
    EXPECT_EQ(f.rig.ReadProfileString("FactoryQAMode", "Selected Application1"), slot1);
    EXPECT_EQ(f.rig.ReadProfileString("FactoryQAMode", "Selected Application2"), slot2);
}

TEST(FactoryScreen, CancelledChoiceOfApplicationsHandsNothingOverAndStoresNothing)
{
    FactoryRig f;
    f.rig.Attach(Config(vscanner::Model::QF7410A, "VS1"));
    const auto o = f.rig.Run(OnTheScreen("click \"&7. Select App\"\n"
                                         "answer-file " +
                                         f.scanApp.string() +
                                         "\n"
                                         "answer cancel\n"));
    ASSERT_EQ(o.scriptResult, 0) << o.err;
    EXPECT_TRUE(f.Runs().empty());
    EXPECT_EQ(f.rig.ReadProfileString("FactoryQAMode", "Selected Application"), "");
}

TEST(FactoryScreen, ThreeUnitsOneAfterAnotherAreAdjustedRecordedAndHandedOver)
{
    FactoryRig f;
    f.ChooseApplications();
    f.rig.Attach(Config(vscanner::Model::QF7410A, "VS7410"));
    // The QF-M845's feed sensor reads below its limit: the factory steps find the fault.
    f.rig.onClaim = [&](CKorvoToolApp& app) {
        if (app.ModelName() == "QF-M845")
            f.rig.Current()->Device().SetFeedSensorValue(1850);
    };
    const auto o = f.rig.Run(CToolRig::Script("factory-three-units.txt"));
    ASSERT_EQ(o.scriptResult, 0) << o.err << f.Log();

    // Every unit was handed over: slot 0 as it is for the QF-7410A and QF-M845, the Pellix3
    // program with the scanner's driver name for the QF-7010A.
    EXPECT_EQ(f.Runs(), (std::vector<std::vector<std::string>>{{f.scanApp.string()},
                                                                {f.scanApp.string()},
                                                                {f.pellix.string(), "/ISISDriverName:QF7010A.pxn"}}));
    const auto units = f.Units();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(Fields(units[0]), (std::vector<std::string>{"FACTORY", "QF-7410A", "VS7410", "All Adjustment.result=OK",
                                                           "Go to Application.result=OK", "OK"}));
    EXPECT_EQ(Fields(units[1]),
              (std::vector<std::string>{"FACTORY", "QF-M845", "MRX20001", "Serial Number.result=OK",
                                        "Scale Adjustment.result=none", "All Adjustment.result=NG",
                                        "Go to Application.result=OK", "NG"}));
    EXPECT_EQ(Fields(units[2]), (std::vector<std::string>{"FACTORY", "QF-7010A", "VS0000001",
                                                           "All Adjustment.result=OK", "Go to Application.result=OK",
                                                           "OK"}));
    // Each all-adjustment that ran to its end showed its done mark, the feed sensor's fault too.
    const auto dumps = ScreenDumps(o.out);
    ASSERT_EQ(dumps.size(), 2u);
    for (const auto& dump : dumps) {
        const auto controls = ParseDump(dump, "Factory Mode");
        ASSERT_NE(FindControl(controls, 1306), nullptr);
        EXPECT_TRUE(FindControl(controls, 1306)->visible);
    }
    EXPECT_NE(f.Log().find("CheckSensorStatus CurrentReferenceValue 1850"), std::string::npos);
}

} // namespace
