// The inspection wizard of the inspector role, headless on virtual scanners, driven by the
// scripts tests/app/scripts/inspect-*.txt: the verdict, the results of each page, the
// diagnostic log and the record of each unit in units.log.
#include "app/main/ToolRig.h"

#include "inspect/InspectSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using apptest::CToolRig;

namespace {

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One environment variable set for the test's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        m_had = std::getenv(name) != nullptr;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The inspector's tool on one virtual scanner: the settings file of the pages (short waits,
// the versions the virtual scanner reports), the log and units.log in the rig's folder.
struct InspectionRig {
    explicit InspectionRig(const std::string& model, const std::string& extraSettings = {})
        : tmp("TMPDIR", rig.Folder().string()), data("XDG_DATA_HOME", (rig.Folder() / "data").string())
    {
        rig.WriteKeyFile("WILLOWS\n");
        rig.WriteProfileString("General", "WRITELOG", "1");
        settings = rig.Folder() / "inspect.ini";
        std::ofstream(settings) << "[Firmware Version Check]\nMAIN=0.13\nIMAGE PROC=1.20\nMECHA CTRL=2.03\n"
                                   "DFD SUB=1.05\nUSB=3.10\n"
                                << extraSettings;
        CInspectSettings::SetFileForPages(settings);
        rig.Attach(model);
    }
    ~InspectionRig() { CInspectSettings::SetFileForPages({}); }

    std::string Log() const { return ReadFile(rig.Folder() / "KorvoTool.log"); }
    std::string Units() const { return ReadFile(rig.Folder() / "data" / "korvotool" / "units.log"); }

    CToolRig rig;
    ScopedEnv tmp, data;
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

} // namespace
