// The inspection wizard of the inspector role, headless on virtual scanners, driven by the
// scripts tests/app/scripts/inspect-*.txt: the verdict, the results of each page, the
// diagnostic log and the record of each unit in units.log.
#include "app/main/ToolRig.h"

#include "inspect/InspectSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using apptest::CToolRig;
using apptest::ScopedEnv;

namespace {

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The inspector's tool on one virtual scanner: the settings file of the pages (short waits,
// the versions the virtual scanner reports), the log and units.log in the rig's folder.
struct InspectionRig {
    explicit InspectionRig(const std::string& model, const std::string& mainVersion = "0.13")
        : tmp("TMPDIR", rig.Folder().string())
    {
        rig.WriteKeyFile("WILLOWS\n");
        rig.WriteProfileString("General", "WRITELOG", "1");
        settings = rig.Folder() / "inspect.ini";
        std::ofstream(settings) << "[Firmware Version Check]\nMAIN=" << mainVersion
                                << "\nIMAGE PROC=1.20\nMECHA CTRL=2.03\nDFD SUB=1.05\nUSB=3.10\n";
        CInspectSettings::SetFileForPages(settings);
        rig.Attach(model);
    }
    ~InspectionRig() { CInspectSettings::SetFileForPages({}); }

    std::string Log() const { return ReadFile(rig.Folder() / "KorvoTool.log"); }
    std::string Units() const { return ReadFile(rig.Folder() / "data" / "korvotool" / "units.log"); }

    CToolRig rig;
    ScopedEnv tmp;
    std::filesystem::path settings;
};

TEST(Inspection, HealthyUnitPassesEveryPageToTheOkVerdict)
{
    InspectionRig r("QF-7410A");
    const auto o = r.rig.Run(CToolRig::Script("inspect-healthy.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err << r.Log();
    EXPECT_NE(o.out.find("Sensor Check.result=OK\nUSS Check.result=OK\nMotor Check.result=OK\n"
                         "CMOS Check.result=OK\nFirmware Version Check.result=OK\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(" OK!"), std::string::npos) << o.out;
    const std::string units = r.Units();
    EXPECT_NE(units.find("\tINSPECTOR\tQF-7410A\t"), std::string::npos) << units;
    EXPECT_NE(units.find("\tSensor Check.result=OK\tUSS Check.result=OK\tMotor Check.result=OK\tCMOS "
                         "Check.result=OK\tFirmware Version Check.result=OK\tOK\n"),
              std::string::npos)
        << units << r.Log();
}


TEST(Inspection, ModelWithoutUltrasonicSensorPassesWithoutItsPage)
{
    InspectionRig r("QF-M840");
    const auto o = r.rig.Run(CToolRig::Script("inspect-m840.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err << r.Log();
    EXPECT_NE(o.out.find("Sensor Check.result=OK\nMotor Check.result=OK\nCMOS Check.result=OK\n"
                         "Firmware Version Check.result=OK\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("USS Check.result"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" OK!"), std::string::npos) << o.out;
    // The module of the ultrasonic sensor is not compared on this model.
    EXPECT_EQ(r.Log().find("DFD SUB is"), std::string::npos);
    const std::string units = r.Units();
    EXPECT_NE(units.find("\tINSPECTOR\tQF-M840\t"), std::string::npos) << units;
    EXPECT_NE(units.find("\tSensor Check.result=OK\tMotor Check.result=OK\tCMOS Check.result=OK\t"
                         "Firmware Version Check.result=OK\tOK\n"),
              std::string::npos)
        << units;
}

TEST(Inspection, OneFaultPerPageEndsNgWithEachPagesLineAndItsItemInTheLog)
{
    InspectionRig r("QF-7410A", "0.12");
    const auto o = r.rig.Run(CToolRig::Script("inspect-faults.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err << r.Log();
    // After the motor page: its NG line, and the lines of the two pages before.
    EXPECT_NE(o.out.find("Sensor Check.result=NG\nUSS Check.result=NG\nMotor Check.result=NG\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Sensor Check.result=NG\nUSS Check.result=NG\nMotor Check.result=NG\nCMOS Check.result=NG\n"
                         "Firmware Version Check.result=NG\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(" NG!"), std::string::npos) << o.out;
    const std::string log = r.Log();
    for (const char* item : {"Sensor Check: key 3 never seen on", "USS Check: never in range",
                             "Motor Check: Feed motor failed", "Main Motor Error",
                             "Back Red LED Response test - Back Red data : ",
                             "Firmware Version Check: MAIN is 0.13, expected 0.12"})
        EXPECT_NE(log.find(item), std::string::npos) << item << "\n" << log;
    // Only the key that never closed is named.
    EXPECT_EQ(log.find("key 1 never seen"), std::string::npos);
    // The front side passed its own LEDs.
    EXPECT_NE(log.find("Front Red LED Response test - Front Red data : 0 / "), std::string::npos);
    const std::string units = r.Units();
    EXPECT_NE(units.find("\tSensor Check.result=NG\tUSS Check.result=NG\tMotor Check.result=NG\tCMOS Check.result=NG\t"
                         "Firmware Version Check.result=NG\tNG\n"),
              std::string::npos)
        << units;
}

TEST(Inspection, RetryRerunsOnlyItsCheckAndTheVerdictFollows)
{
    InspectionRig r("QF-7410A");
    const auto o = r.rig.Run(CToolRig::Script("inspect-retry.txt"));
    EXPECT_EQ(o.scriptResult, 0) << o.err << r.Log();
    // The motor page's NG with the earlier pages untouched...
    EXPECT_NE(o.out.find("Sensor Check.result=OK\nUSS Check.result=OK\nMotor Check.result=NG\n"), std::string::npos)
        << o.out;
    // ...and after both retries every page OK, the verdict with them.
    EXPECT_NE(o.out.find("Sensor Check.result=OK\nUSS Check.result=OK\nMotor Check.result=OK\nCMOS Check.result=OK\n"
                         "Firmware Version Check.result=OK\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(" OK!"), std::string::npos) << o.out;
    EXPECT_NE(r.Log().find("Motor Check: Separation motor answered No"), std::string::npos);
    EXPECT_NE(r.Units().find("\tFirmware Version Check.result=OK\tOK\n"), std::string::npos) << r.Units();
}

// Each run leaves one line; a second unit's line follows the first.
TEST(Inspection, EachRunAppendsOneUnitRecord)
{
    InspectionRig r("QF-M840");
    for (int run = 0; run < 2; ++run) {
        const auto o = r.rig.Run("wait 500\nclick Cancel\n");
        EXPECT_EQ(o.scriptResult, 0) << o.err;
    }
    const std::string units = r.Units();
    ASSERT_EQ(std::count(units.begin(), units.end(), '\n'), 2) << units;
    // Closed on the first page: the pages never run are named, and the unit has not passed.
    EXPECT_NE(units.find("\tSensor Check.result=none\tMotor Check.result=none\tCMOS Check.result=none\t"
                         "Firmware Version Check.result=none\tNG\n"),
              std::string::npos)
        << units;
}

} // namespace
