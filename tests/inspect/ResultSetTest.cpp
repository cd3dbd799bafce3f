/*
 * Exercises a set of check results kept as text lines and the unit record line built from it.
 * Results enter through Write, which replaces older lines with the same prefix, and come back
 * through Lines, OverallValue and IsAllOK. The last test passes such a set to a record, which adds
 * its own fields and list of checks to form one tab-separated line.
 */
#include "inspect/ResultSet.h"
#include "inspect/UnitRecord.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultSet, OneLinePerPrefixNewestLastAndOverallRemovesItems)
{
    CResultSet r;
    r.Write("Sensor Check", "OK");
    r.Write("CMOS Check.Front Red LED Response test - Back Red data", "NG");
    r.Write("CMOS Check.Back Blue LED Response test - Front Red data", "NG");
    r.Write("Sensor Check", "NG"); // replaces the OK and moves to the end
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                             "CMOS Check.Front Red LED Response test - Back Red data.result=NG",
                             "CMOS Check.Back Blue LED Response test - Front Red data.result=NG",
                             "Sensor Check.result=NG",
                         }));
    // An item line removes only lines of that item.
    r.Write("CMOS Check.Back Blue LED Response test - Front Red data", "OK");
    // The count stays at three because this OK takes the place of the NG for the same item; the
    // Front Red and Sensor Check lines still hold NG.
    EXPECT_EQ(r.Lines().size(), 3u);
    EXPECT_FALSE(r.IsAllOK());
    // The check's overall line replaces all of its item lines.
    r.Write("CMOS Check", "OK");
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{"Sensor Check.result=NG", "CMOS Check.result=OK"}));
    EXPECT_EQ(r.OverallValue("CMOS Check"), "OK");
    EXPECT_EQ(r.OverallValue("USS Check"), "");
    EXPECT_FALSE(r.HasOverall("USS Check"));
    r.Write("Sensor Check", "OK");
    EXPECT_TRUE(r.IsAllOK());
    r.RemoveAll();
    EXPECT_TRUE(r.Lines().empty());
    // An empty set passes, so IsAllOK alone does not show that a check has run.
    EXPECT_TRUE(r.IsAllOK());
}

TEST(ResultSet, AllOkJudgesTheTextAfterTheFirstEqualsSign)
{
    struct Case {
        std::string prefix, value;
        bool ok;
    };
    // The value has to be exactly NG to fail: a trailing space or lower case makes the line pass.
    for (const Case& c : std::vector<Case>{{"A", "NG", false},
                                           {"A", "NG ", true},
                                           {"A", "ng", true},
                                           {"A.x=y", "NG", true}, // only the first "=" counts: "y.result=NG"
                                           {"A.item", "NG", false}}) {
        CResultSet r;
        r.Write(c.prefix, c.value);
        EXPECT_EQ(r.IsAllOK(), c.ok) << c.prefix << " " << c.value;
    }
}

TEST(UnitRecord, LineNamesEveryCheckAndAnUnfinishedUnitIsNg)
{
    UnitRecord rec;
    // The last two values, 0 and 1, do not show in the line, which ends its time at the seconds.
    rec.when = {2026, 12, 14, 9, 5, 7, 0, 1};
    rec.role = "INSPECTOR";
    rec.model = "QF-7410A";
    rec.serial = "VS0000001";
    // This list sets the order in the line: Motor Check is written first below but comes second.
    rec.checks = {"Sensor Check", "Motor Check"};
    CResultSet r;
    r.Write("Motor Check", "OK");
    r.Write("Sensor Check", "OK");
    EXPECT_EQ(rec.Line(r),
              "2026-12-14 09:05:07\tINSPECTOR\tQF-7410A\tVS0000001\tSensor Check.result=OK\tMotor Check.result=OK\tOK\n");
    r.Write("Motor Check", "NG");
    const std::string ng = rec.Line(r);
    EXPECT_EQ(ng.substr(ng.size() - 4), "\tNG\n");
    r.RemoveAll();
    r.Write("Sensor Check", "OK");
    // IsAllOK would accept this set, but the record sees that Motor Check has no result, writes
    // none for it and ends with NG.
    EXPECT_EQ(rec.Line(r), "2026-12-14 09:05:07\tINSPECTOR\tQF-7410A\tVS0000001\tSensor Check.result=OK\t"
                           "Motor Check.result=none\tNG\n");
}

} // namespace
