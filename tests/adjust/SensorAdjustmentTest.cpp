// The sensor adjustment and the sensor connection check against virtual scanners whose
// truth is known, through the real transport.
#include "AdjustRig.h"

#include "adjust/SensorAdjustmentKeys.h"
#include "link/CmdError.h"
#include "pipeline/core/MessageString.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/StepDriver.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/ScanSnapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using adjusttest::AdjustRig;
using adjusttest::Model;
using adjusttest::SensorLayout;

// Runs the sensor adjustment, its single stages and the sensor connection check on a virtual
// scanner, then compares the results with the optics truth the device was given. A test builds a
// rig, edits the truth, hands it to the device and then calls PaperScan, after which it changes
// single settings and starts the stage. Results are read back from the scanner's record and sensor
// results, the status queue, the log, the dumped files and the commands the transport sent. Tests
// that count commands note the target's count just before the stage, so that setup traffic stays
// out. LitLevel works out from the truth what an LED run should have reached, while PrepareLedRun
// brings a scanner to the point where a single LED run can start.
std::vector<std::string> StatusTexts(CScanner& scanner)
{
    std::vector<std::string> texts;
    // Popping empties the queue, and a null message marks its end, so a second call returns just
    // what was posted since the first.
    while (auto m = scanner.PopStatus())
        texts.push_back(m->GetText());
    return texts;
}

// TMPDIR pointed at a folder for the life of the object.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::filesystem::path& dir)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable changes.
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTempDir()
    {
        // A variable that was not set before is removed again. Setting it to an empty text instead
        // would leave the process in a different state from the one it started in.
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // A copy would restore TMPDIR a second time, at the end of its own life.
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

private:
    // Empty when TMPDIR was not set at construction, which differs from being set to an empty
    // text.
    std::optional<std::string> m_old;
};

// The brightest level the truth gives for the LEDs in `only` alone at the LED adjustment's
// gain of 1 and its offset, over the side's planes.
double LitLevel(AdjustRig& rig, int side, const std::uint16_t (&only)[2][3], int offset)
{
    CScanner& s = *rig.scanner;
    // The trial values go into the live scanner, so its settings part is copied here and assigned
    // back below. The cast to CSetting at the end limits that assignment to the settings and
    // leaves the rest of the scanner alone.
    const CSetting kept(s);
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 3; ++c) {
            // Entries 3 to 5 hold the front's three colours and 6 to 8 the back's: k = 1, c = 2
            // gives 3 + 3 + 2 = 8.
            s.gain[0][3 + 3 * k + c] = 1;
            s.offset[0][3 + 3 * k + c] = static_cast<std::uint8_t>(offset);
            s.led[CSetting::kLedCurrent][k][c] = only[k][c];
        }
    double best = 0;
    // Dark and white parts are added per position before the maximum is taken, since the brightest
    // sum need not lie where either part peaks.
    for (int plane = 0; plane < s.channels; ++plane)
        for (std::size_t x : rig.Positions())
            best = std::max(best, rig.Dark(side, plane, s.channels, x) + rig.White(side, plane, s.channels, x));
    static_cast<CSetting&>(s) = kept;
    return best;
}

TEST(SensorAdjustment, RunsToItsEndOnAHealthyUnitAndItsLedRunsReachTheirTargets)
{
    struct Case {
        Model model;
        SensorLayout layout;
        int dpi;
        int channels;
        std::int32_t composition;
    } cases[] = {
        {Model::QF7410A, SensorLayout::A, 300, 3, 5},
        {Model::QFM850, SensorLayout::B, 600, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.channels) + " channel(s)");
        AdjustRig rig(adjusttest::Unit(c.model, c.layout));
        // Declared after the rig because it needs the rig's folder. It is therefore destroyed
        // first, and TMPDIR is back to its old value before the rig goes.
        ScopedTempDir temp(rig.folder);
        rig.UseTruth(vscanner::OpticsTruth::Healthy(c.layout, 3));
        rig.PaperScan(c.dpi, c.channels);
        rig.scanner->composition = c.composition;
        rig.scanner->SetLogFlag(1);

        rig.scanner->SensorAdjustment();

        // The whole list is compared, so an extra or repeated status fails as well. The LED
        // adjustment reports twice and the offset adjustment three times in one complete run.
        EXPECT_EQ(StatusTexts(*rig.scanner),
                  (std::vector<std::string>{"Sensor Adjustment Start...", "LED Adjustment...", "Offset Adjustment ...",
                                            "LED Adjustment...", "Anapro Adjustment...", "Offset Adjustment ...",
                                            "Gain Adjustment...", "Offset Adjustment ...", "Bit Adjustment..."}));
        const CScanner::SensorResults& r = rig.scanner->GetSensorResults();
        const bool gray = c.composition == 2;
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "front" : "back");
            // Half the saturation level at the rate of the colour mode (gray: 80 %, a third
            // of it, and a third again for the red runs; blue aims at 1).
            const int rate = gray ? 80 : 100;
            // Integer division at each step, in this order. A saturation level of 3000 gives 1500
            // in colour; in gray it gives 2400, then 1200, then 400.
            const int t = rate * r.saturateLevel[side] / 100 / 2 / (gray ? 3 : 1);
            // LED values 4 to 6 have the same targets as 1 to 3. With t = 400 in gray they are
            // 133, 400 and 1.
            const int target[6] = {gray ? t / 3 : t, t, gray ? 1 : t, gray ? t / 3 : t, t, gray ? 1 : t};
            for (int k = 0; k < 3; ++k) {
                if (target[k] == 1)
                    continue; // a run to a level of 1 code ends wherever its steps leave it
                // Both sides' LEDs of the run, at the offset the dark level left in place (the
                // log's "(Min = ...)" lines say it lay inside the accepted range).
                std::uint16_t only[2][3] = {};
                only[0][k] = r.led[0][k];
                only[1][k] = r.led[1][k];
                // Run targets count from the black level, so the side's black level is taken off
                // the absolute level before the two are compared.
                const double level = LitLevel(rig, side, only, 10) - r.blackLevel[side];
                // The run stops within its tolerance, or when its step is down to 1 inside
                // twice that.
                EXPECT_NEAR(level / target[k], 1.0, 0.08)
                    << "LED " << k + 1 << " = " << r.led[side][k] << ": " << level << " for " << target[k];
            }
            // LED values 4 to 6 reach the scanner in no page: their runs measure the dark
            // sensor and end at the highest value.
            for (int k = 3; k < 6; ++k) {
                if (target[k] > 1) {
                    EXPECT_EQ(r.led[side][k], 8191) << "LED " << k + 1;
                }
            }
            // The side's channel values went to the scanner in the per-colour copies.
            for (int k = 0; k < 3; ++k) {
                // The side's own value sits at index 0 for the front and 1 for the back. Its
                // copies are at 3 to 5 and 6 to 8, the same entries LitLevel fills.
                EXPECT_EQ(r.gain[0][3 + 3 * side + k], r.gain[0][side]);
                EXPECT_EQ(r.offset[0][3 + 3 * side + k], r.offset[0][side]);
            }
        }
        // The white reference and its shading coefficients.
        const CSumBuf& white = rig.scanner->GetProfile(CScanner::Profile::White);
        const CSumBuf& shading = rig.scanner->GetProfile(CScanner::Profile::Shading);
        // These two checks stop the test before the loop, which would otherwise index past a
        // shorter shading profile or pass without comparing anything on an empty one.
        ASSERT_EQ(shading.GetSize(), white.GetSize());
        ASSERT_GT(white.GetSize(), 0u);
        // Checks a sample of every 97th value. A white of 2047 must give 4094 * 256 / 2047 = 512,
        // and a white of 0 must give 0 because there is nothing to divide by.
        for (std::size_t i = 0; i < white.GetSize(); i += 97)
            EXPECT_EQ(shading[i], white[i] == 0 ? 0u : 4094u * 256u / white[i]);

        const auto messages = rig.log.Messages();
        // The dump paths lie in the rig's folder because TMPDIR points there for this case. The
        // resolution line is built from the case, so it also shows that the run kept the dpi set
        // by PaperScan.
        adjusttest::ExpectFormsInOrder(
            messages,
            {"Sensor Adjustment Start...\n", "LED Adjustment...\n", "Offset Adjustment ...\n", "OffsetAdjsutment\n",
             "Offset Front or FB Red: 10 (Min = %d)\n", "Offset Back or FB Blue Gray Even: 10 (Min = %d)\n",
             "Offset FB Green Gray Odd: 10 (Min = %d)\n", "LED Adjustment...\n", "Sensor Saturate Level Front = %d\n",
             "Sensor Saturate Level Back = %d\n", "Resolution = " + std::to_string(c.dpi) + "\n",
             "SaturateLevel : Front = %d, Back = %d\n", "Anapro Adjustment...\n", "Gain Adjustment...\n",
             "GainAdjsutment\n", "Gain Adjustment Front(%d), Back(%d)\n", "OffsetAdjsutment\n", "Gain Gray  Front (%d)\n",
             "Gain Gray  Back  (%d)\n", "Gain Red   Front (%d)\n", "Gain Green Front (%d)\n", "Gain Blue  Front (%d)\n",
             "Gain Red Emphasis Front (%d)\n", "Gain Emboss Front(%d)\n", "Bit Adjustment...\n",
             "Dump Text " + (rig.folder / "Black.txt").string() + "\n",
             "Check Range Min = 1, Max = 8190, Start = 0, Length = -1\n",
             "Dump Text " + (rig.folder / "Shading.txt").string() + "\n",
             "Check Range Min = 100, Max = 8190, Start = 0, Length = -1\n",
             "Dump Text " + (rig.folder / "whiteR.txt").string() + "\n"});
        for (const char* name : {"Black.txt", "Shading.txt", "whiteR.txt"})
            EXPECT_TRUE(std::filesystem::exists(rig.folder / name)) << name;
    }
}

TEST(SensorAdjustment, ADarkLevelBelowTheAcceptedRangeFailsTheOffsetAdjustment)
{
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    // 28 codes before gain less 10 offset steps of 2.56: about 4.5 codes at gain 1.
    for (auto& side : rig.truth.dark)
        for (float& v : side)
            v = 28.0f;
    rig.device->SetOpticsTruth(rig.truth);
    rig.PaperScan(300, 3);
    try {
        rig.scanner->SensorAdjustment();
        FAIL() << "no error";
    } catch (const CCmdError& e) {
        EXPECT_EQ(e.GetMessageText(), "Adjustment failed.");
    }
    // The message "Adjustment failed." is also what a failed gain adjustment gives, so the log has
    // to show that the offset step was the one that stopped. The level of about 4.5 appears there
    // as 4.
    adjusttest::ExpectFormsInOrder(rig.log.Messages(), {"OffsetAdjsutment\n", "Offset Front or FB Red: 10 (Min = 4)\n"});
}

TEST(BitAdjustment, ADeadPixelFailsTheBlackCheckOfItsOwnSide)
{
    // Both sides are tried with three channels and with one, because the profile is divided
    // differently in the two cases and the error must name the right side in both.
    for (int side : {1, 0})
        for (int channels : {3, 1}) {
            SCOPED_TRACE(std::string(side == 0 ? "front" : "back") + ", " + std::to_string(channels) + " channel(s)");
            AdjustRig rig(adjusttest::Unit(Model::QFM845, SensorLayout::A));
            // Near the start of the line: a mix-up of sides in a three-channel profile would
            // put a back pixel there into the front's part.
            rig.truth.deadPixels[static_cast<std::size_t>(side)] = {40};
            rig.device->SetOpticsTruth(rig.truth);
            rig.PaperScan(300, channels);
            try {
                // The bit stage runs without the earlier adjustments, so the error can come from
                // no other stage.
                rig.scanner->SensorStageAlone(CScanner::SensorStage::Bit);
                FAIL() << "no error";
            } catch (const CCmdError& e) {
                EXPECT_EQ(e.GetMessageText(), side == 0 ? "Black Level Error - Front" : "Black Level Error - Back");
            }
            // The dead pixel reads 0, below the minimum of 1 that the black check logs in a
            // complete run.
            EXPECT_TRUE(rig.log.Has("Check Range - Min Error = 0\n"));
        }
}

TEST(AdjustGains, GivesUpWithAClearErrorWhenNoGainComesWithinItsLimits)
{
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    rig.profile->WriteInt("Scanner", "RedGainMin", 300); // above "Gain Max"
    rig.PaperScan(300, 3);
    // Commands sent up to here belong to the setup and are left out of the count below.
    const std::size_t before = rig.target.Count();
    try {
        rig.scanner->SensorStageAlone(CScanner::SensorStage::Anapro);
        FAIL() << "no error";
    } catch (const CCmdError& e) {
        EXPECT_EQ(e.GetMessageText(), "Adjustment failed.");
        // The command text tells this failure from the offset adjustment's, which has the same
        // message.
        EXPECT_NE(e.GetCommand().find("AdjustGains"), std::string::npos) << e.GetCommand();
    }
    const auto sent = rig.target.Sent();
    int litScans = 0;
    // The opcode is tested first, so at(0) is reached just for SCAN commands; on a command without
    // data it would throw. The first data byte 0xFE picks out the lit scans.
    for (std::size_t i = before; i < sent.size(); ++i)
        litScans += sent[i].cdb[0] == 0x1B && sent[i].dataOut.at(0) == 0xFE ? 1 : 0;
    // An exact count shows both that the search stops at its limit and that it makes one lit
    // measurement per pass.
    EXPECT_EQ(litScans, CScanner::kGainPassLimit);
}

TEST(AnaproAdjustment, TheGainStepMeasuresWithTheLedAdjustmentsValuesAndItsOwnGains)
{
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    rig.PaperScan(300, 3);
    rig.scanner->composition = 5;
    rig.scanner->SensorStageAlone(CScanner::SensorStage::LED);
    // Taken by value, so that the comparison below uses what the LED stage found even if the next
    // stage changes the scanner's results.
    const CScanner::SensorResults led = rig.scanner->GetSensorResults();
    // The colour block, which selecting the colour mode copies, has no LED values.
    std::memset(rig.scanner->led[CSetting::kLedColor], 0, sizeof rig.scanner->led[CSetting::kLedColor]);
    const std::size_t before = rig.target.Count();
    rig.scanner->SensorStageAlone(CScanner::SensorStage::Anapro);

    // Every lit measurement of the stage: the adjustment page sent before its SCAN.
    const auto sent = rig.target.Sent();
    std::vector<std::uint8_t> page;
    int lit = 0;
    for (std::size_t i = before; i < sent.size(); ++i) {
        // The latest page is kept until the next one arrives, so a SCAN is judged by the values in
        // force when it was sent, even if other commands came in between.
        if (sent[i].cdb[0] == 0xE1)
            page = sent[i].dataOut;
        if (sent[i].cdb[0] != 0x1B || sent[i].dataOut.at(0) != 0xFE)
            continue;
        ++lit;
        const auto fe = vscanner::DecodeAdjustPage(page);
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 3; ++k) {
                // The cleared colour block would show up here as 0 if the stage had measured with
                // the values copied from it.
                EXPECT_EQ(fe[static_cast<std::size_t>(s)].led[static_cast<std::size_t>(k)], led.led[s][k]);
                // One gain applies to all three colours of a side. The lower bound that follows
                // rules out the gain of 1 that the LED adjustment leaves behind.
                EXPECT_EQ(fe[static_cast<std::size_t>(s)].gain[static_cast<std::size_t>(k)],
                          fe[static_cast<std::size_t>(s)].gain[0]);
                EXPECT_GE(fe[static_cast<std::size_t>(s)].gain[static_cast<std::size_t>(k)], 35);
            }
    }
    // Also guards the checks in the loop, which would pass unnoticed if no lit scan had been
    // found.
    EXPECT_EQ(lit, 2) << "the gain step measures twice";
}

// Adds a headless backend and a step driver to the rig, for a check that may open a message box.
// Members of a derived class are destroyed before its base, so without the reset in the destructor
// the base's scanner would outlive the backend its transport thread waits on.
class ConnectCheckRig : public AdjustRig {
public:
    explicit ConnectCheckRig(Model model) : AdjustRig(adjusttest::Unit(model, SensorLayout::A)) {}
    // The transport's thread waits on the backend's clock: it has to end before the backend goes.
    ~ConnectCheckRig() { scanner.reset(); }
    ConnectCheckRig(const ConnectCheckRig&) = delete;
    ConnectCheckRig& operator=(const ConnectCheckRig&) = delete;
    // Declared before the driver, so it is built first and destroyed after it.
    ui::CHeadlessBackend backend;
    StepDriver driver;
};

TEST(ConnectCheck, RunsToItsEndOnAHealthyUnitAndKeepsItsMeasurementSettings)
{
    for (Model model : {Model::QF7410A, Model::QFM845}) {
        ConnectCheckRig rig(model);
        rig.UseTruth(vscanner::OpticsTruth::Healthy(SensorLayout::A, 5));
        // Starts from 600 dpi and one channel, so the 300 dpi and three channels expected below
        // can come only from the check itself. No step is queued in the driver, as a healthy unit
        // should open no box.
        rig.PaperScan(600, 1);
        rig.scanner->ConnectCheck();
        const CScanner& s = *rig.scanner;
        EXPECT_EQ(s.scanSource, 0x10);
        EXPECT_EQ(s.xResolution, 300);
        EXPECT_EQ(s.channels, 3);
        EXPECT_EQ(s.bitsPerSample, 12);
        EXPECT_EQ(s.length, 8);
        EXPECT_EQ(s.duplex, 1);
        EXPECT_EQ(s.scanMode, 253);
        EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());
    }
}

TEST(ConnectCheck, ALowSideIsNamedInABoxAndItsErrorAndTheRecordIsPutBack)
{
    struct Case {
        const char* what;
        int side;
        bool deadPixel; // else the side's LEDs give no light
        // Null where the level in the box is not fixed beforehand: a dark side still has its dark
        // level, while a dead pixel reads exactly 0. The texts are compared literally, including
        // the space that ends the front's.
        const char* box;
        const char* error;
    } cases[] = {
        {"dead back pixel", 1, true, "BACK MIN : 0",
         "Back Image sensor connect check error.\n Please check connector and sensor glass."},
        {"dead front pixel", 0, true, "FRON MIN : 0 ",
         "Front Image sensor connect check error.\n Please check connector and sensor glass."},
        {"dark back side", 1, false, nullptr,
         "Back Image sensor connect check error.\n Please check connector and sensor glass."},
        {"dark front side", 0, false, nullptr,
         "Front Image sensor connect check error.\n Please check connector and sensor glass."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectCheckRig rig(Model::QF7410A);
        const auto side = static_cast<std::size_t>(c.side);
        if (c.deadPixel)
            rig.truth.deadPixels[side] = {1000};
        else
            rig.truth.darkSide[side] = true;
        rig.device->SetOpticsTruth(rig.truth);
        rig.PaperScan(600, 1);
        // A copy made after PaperScan, which sets up the record. A reference would follow the
        // check's changes and make the comparison at the end meaningless.
        const tagSETTING before = rig.scanner->Record();

        std::string text, caption;
        // Queued before the check starts, because ConnectCheck does not return until its box is
        // answered. A failing ASSERT in here leaves just this step, not the test, and the box then
        // stays unanswered.
        rig.driver.Then([&] {
            auto* box = dynamic_cast<ui::CMessageBoxDlg*>(ui::CWindowManager::Get().ActiveDialog());
            ASSERT_NE(box, nullptr);
            text = box->Text();
            caption = box->Caption();
            EXPECT_EQ(ui::automation::Answer(ui::IDOK), "");
        });
        try {
            rig.scanner->ConnectCheck();
            FAIL() << "no error";
        } catch (const CCmdError& e) {
            EXPECT_EQ(e.GetMessageText(), c.error);
        }
        EXPECT_EQ(caption, "Sensor Light Error");
        // An exact text where it is known, otherwise a match of the beginning: rfind with position
        // 0 looks at the start alone and returns 0 when the prefix is there.
        if (c.box)
            EXPECT_EQ(text, c.box);
        else
            EXPECT_EQ(text.rfind(c.side == 1 ? "BACK MIN : " : "FRON MIN : ", 0), 0u) << text;
        EXPECT_EQ(std::memcmp(&before, &rig.scanner->Record(), sizeof before), 0) << "the record as it was";
        // No step left means that the box did open and was answered.
        EXPECT_EQ(rig.driver.Left(), 0u);
    }
}

// The LED run's state as LEDAdjustment leaves it before its runs: lit measurements at gain 1
// with the black levels of offset 10 measured.
void PrepareLedRun(AdjustRig& rig)
{
    CScanner& s = *rig.scanner;
    rig.PaperScan(300, 3);
    s.SetMeasurementSettings(255);
    // The gains go to 1 before the black levels are measured, since a black level is good only for
    // runs at the gain it was measured with.
    for (std::int32_t id : {18, 20, 19})
        s.ApplyAdjustmentSetting(id, 1);
    s.MeasureBlackLevel(10, 10);
    // Set after the black measurement, so that what follows, the runs as well as a test's own
    // ScanLineAverage, measures in this mode.
    s.scanMode = 253;
    // Starts with all LEDs off, so that a run sees the light of the LEDs it sets itself and no
    // remainder from before.
    s.AllLEDsOff();
}

// Counts all SCAN commands from the given index on, lit or dark, unlike the counts above that look
// for 0xFE.
int Scans(const AdjustRig& rig, std::size_t from)
{
    const auto sent = rig.target.Sent();
    int n = 0;
    for (std::size_t i = from; i < sent.size(); ++i)
        n += sent[i].cdb[0] == 0x1B ? 1 : 0;
    return n;
}

TEST(AdjustLEDPair, ARunAlreadyOnTargetEndsAfterItsSecondMeasurementUnchanged)
{
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    vscanner::OpticsTruth quiet = vscanner::OpticsTruth::Healthy(SensorLayout::A, 11);
    // Without noise the same LED value gives the same level each time, so the level measured here
    // can serve as an exact target.
    quiet.noise = false;
    rig.UseTruth(quiet);
    PrepareLedRun(rig);
    CScanner& s = *rig.scanner;
    // What the start value gives, measured the way the run measures.
    s.ApplyAdjustmentSetting(21, 200);
    s.ApplyAdjustmentSetting(22, 200);
    CSumBuf profile;
    s.ScanLineAverage(profile, false);
    CSumBuf parts[6];
    // The three planes go to the even parts, leaving the odd ones free for the back halves. For p
    // = 1, part 2 is then split into part 2 for the front and part 3 for the back, so the source
    // is also the first output.
    profile.SplitThirds(parts[0], parts[2], parts[4]);
    int level[2] = {0, 0};
    for (int p = 0; p < 3; ++p) {
        parts[2 * p].SplitHalves(parts[2 * p], parts[2 * p + 1]);
        // The brightest value over the three planes stands for the side, as in LitLevel.
        for (int side = 0; side < 2; ++side)
            level[side] = std::max(level[side], static_cast<int>(parts[2 * p + side].GetMax()));
    }
    const CScanner::SensorResults& r = s.GetSensorResults();

    // Noted after the test's own measurement, so that the two scans expected below are the run's
    // alone.
    const std::size_t before = rig.target.Count();
    // Targets count from the black level: a measured 640 over a black level of 40 is passed as
    // 600.
    s.CISLEDAdjustment(level[0] - r.blackLevel[0], level[1] - r.blackLevel[1]);
    EXPECT_EQ(Scans(rig, before), 2);
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s.led[CSetting::kLedCurrent][side][k], 200) << "side " << side << " LED " << k + 1;
    EXPECT_TRUE(rig.log.Has("CISLEDAdjustment\n"));
}

TEST(AdjustLEDPair, ASideThatNeverLightsEndsAtTheHighestValue)
{
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    rig.truth.darkSide[1] = true;
    // With the cross-talk at 0, the dark back side gets nothing from the lit front either, and its
    // run can never approach the target.
    rig.truth.crossTalkSide = 0;
    rig.device->SetOpticsTruth(rig.truth);
    PrepareLedRun(rig);
    // Settings 25 and 26 drive the second LED of the front and the back, which is why index 1 is
    // read below.
    rig.scanner->AdjustLEDPair(600, 600, 25, 26);
    EXPECT_EQ(rig.scanner->led[CSetting::kLedCurrent][1][1], 8191);
    const int front = rig.scanner->led[CSetting::kLedCurrent][0][1];
    // The front must settle strictly between the limits: a back side that runs to its end must not
    // drag the front along.
    EXPECT_GT(front, 1);
    EXPECT_LT(front, 8191);
}

TEST(AdjustLEDPair, ASideReadingBelowItsBlackLevelIsNotTakenAsOnTarget)
{
    // Black levels measured at offset 10, the run at offset 30: the dark back side reads 0,
    // below its black level. Its error must not come out negative and pass as "done".
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    vscanner::OpticsTruth t = vscanner::OpticsTruth::Healthy(SensorLayout::A, 11);
    t.noise = false;
    t.darkSide[1] = true;
    t.crossTalkSide = 0;
    rig.UseTruth(t);
    PrepareLedRun(rig);
    // The case needs a black level above the target of 10. With 12, a reading of 0 lies 12 codes
    // below it; an error taken from that distance without its sign would be 10 - 12 = -2 and look
    // finished.
    ASSERT_GT(rig.scanner->GetSensorResults().blackLevel[1], 10);
    // Raised after PrepareLedRun, which measured the black levels at offset 10, so that the
    // readings now fall below them.
    rig.scanner->ApplyAdjustmentSetting(16, 30);
    rig.scanner->AdjustLEDPair(10, 10, 23, 24);
    // The highest value shows that the run kept raising the LED instead of stopping where it
    // began.
    EXPECT_EQ(rig.scanner->led[CSetting::kLedCurrent][1][0], 8191);
}

TEST(LEDAdjustment, DoesNothingOnTheFlatbed)
{
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    rig.PaperScan(300, 3);
    // Changed after PaperScan, which sets up a scan from the paper path, and before the copy of
    // the record, so the copy already holds the flatbed source.
    rig.scanner->scanSource = 0x20;
    const tagSETTING before = rig.scanner->Record();
    const std::size_t sent = rig.target.Count();
    rig.scanner->LEDAdjustment();
    // No command at all may go out, and the comparison after it shows that the settings stay
    // untouched too.
    EXPECT_EQ(rig.target.Count(), sent);
    EXPECT_EQ(std::memcmp(&before, &rig.scanner->Record(), sizeof before), 0);
}

TEST(SensorAdjustmentKeys, AnLedStepBelowOneBecomesSixteen)
{
    AdjustRig rig(adjusttest::Unit(Model::QF7410A, SensorLayout::A));
    const int cases[][2] = {{0, 16}, {-5, 16}, {1, 1}, {40, 40}}; // stored, used
    for (const auto& c : cases) {
        rig.profile->WriteInt("Scanner", "LED ADJ STEP", c[0]);
        // Load reads the profile anew for each case. A stored 1 is the smallest step kept as it
        // is; a step of 0 would never move an LED value.
        EXPECT_EQ(SensorAdjustmentKeys::Load().ledStep, c[1]) << c[0];
    }
}

} // namespace
