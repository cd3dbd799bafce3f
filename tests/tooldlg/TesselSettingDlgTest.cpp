// The test-scan settings dialog on a virtual scanner: its choices in the setting record, its
// job buttons running the sensor adjustment's stages in the step runner, and its test scans,
// whose pages are read back from the saved bitmaps and compared with what the scanner sent.
#include "TesselRig.h"

#include "pipeline/PageTruth.h"
#include "pipeline/core/BmpWriter.h"
#include "tooldlg/TesselSettingDlg.h"
#include "tooldlg/TestScanPreviewDlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace tesseltest;
namespace automation = ui::automation;
using Dlg = CTesselSettingDlg;

// Read takes the control's id as text and answers with a string, where an empty one counts as
// success. A failure is recorded with the id and does not stop the test, so the caller goes on
// with whatever the text then holds.
std::string Text(int id)
{
    std::string text;
    EXPECT_EQ(automation::Read(std::to_string(id), text), "") << id;
    return text;
}

// Looks the id up in the dialog that is active at the moment of the call. A step that passes an id
// of the settings dialog must therefore run while that dialog is on top, not while a preview or a
// message box covers it.
ui::CControl& Control(int id)
{
    ui::CDialog* top = automation::Active();
    EXPECT_NE(top, nullptr);
    return top->Item(id);
}

// A bitmap file as written: its header fields and its rows top to bottom, each as wide as
// its pixels (the file's row padding dropped); a colour pixel is blue, green, red.
struct Bitmap {
    std::int32_t width = 0, height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint8_t> rows;
    // Whole bytes per pixel times the width: 5 pixels at 24 bits make 15 bytes, at 8 bits 5 bytes.
    // The file's padding is not part of it.
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel / 8); }
    // Counts y from the top of the picture, since ReadBitmap has already put the rows in that
    // order. There is no bounds check, so y must lie in 0 to height - 1 and the rows must have
    // been read.
    const std::uint8_t* Row(int y) const { return rows.data() + static_cast<std::size_t>(y) * RowBytes(); }
};

// Finds a header field by name in a table of offsets and widths and puts its bytes together as a
// little-endian number. The base is where that header starts in the file: 0 for the file header,
// kFileHeaderSize for the info header. A name the table lacks is a recorded failure and reads as
// 0.
std::uint32_t Field(const std::vector<std::uint8_t>& bytes, std::size_t base, const bmp::Field* fields,
                    std::size_t count, std::string_view name)
{
    for (std::size_t i = 0; i < count; ++i)
        if (fields[i].name == name) {
            std::uint32_t v = 0;
            // Goes from the field's last byte down to its first, so the first ends up lowest: the
            // bytes 42 4D give 4D and then 4D42. The test before the decrement lets the unsigned k
            // reach 0 without wrapping into the loop, and at() throws if a field lies beyond the
            // end of the file.
            for (std::size_t k = fields[i].width; k-- > 0;)
                v = v << 8 | bytes.at(base + fields[i].offset + k);
            return v;
        }
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// Reads the whole file, checks its headers and copies the rows out top to bottom. After a failure
// it still returns a bitmap: a default one if the headers do not fit, or one with sizes but no
// rows if the pixel data is cut short.
Bitmap ReadBitmap(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Bitmap b;
    // Must come before the header lookups, which read at fixed offsets within these two headers.
    if (bytes.size() < bmp::kFileHeaderSize + bmp::kInfoHeaderSize) {
        ADD_FAILURE() << file << " is no bitmap";
        return b;
    }
    const auto file_ = [&](std::string_view n) { return Field(bytes, 0, bmp::kFileFields, std::size(bmp::kFileFields), n); };
    const auto info = [&](std::string_view n) {
        return Field(bytes, bmp::kFileHeaderSize, bmp::kInfoFields, std::size(bmp::kInfoFields), n);
    };
    EXPECT_EQ(file_("type"), 0x4D42u);
    EXPECT_EQ(file_("file size"), bytes.size());
    // Field returns unsigned values. The cast to a signed type brings back a negative height,
    // which marks rows stored from the top down.
    b.width = static_cast<std::int32_t>(info("width"));
    const auto height = static_cast<std::int32_t>(info("height"));
    b.bitsPerPixel = static_cast<int>(info("bits per pixel"));
    EXPECT_EQ(info("compression"), 0u);
    // Rows stored bottom-up when the height is positive.
    b.height = height < 0 ? -height : height;
    // Rows in the file are padded to a multiple of four bytes: 5 colour pixels take 15 bytes and a
    // stride of 16, while 4 take 12 and need no padding.
    const std::size_t stride = (b.RowBytes() + 3) / 4 * 4;
    const std::size_t at = file_("pixel offset");
    // Checked before the copy, because the loop below uses plain pointers into the buffer and
    // would otherwise run past its end.
    if (bytes.size() < at + stride * static_cast<std::size_t>(b.height)) {
        ADD_FAILURE() << file << " is cut short";
        return b;
    }
    for (int y = 0; y < b.height; ++y) {
        // With 3 rows stored bottom-up, y = 0 takes stored row 2 and y = 2 takes stored row 0.
        // With a negative height the stored order is already the wanted one.
        const int stored = height < 0 ? y : b.height - 1 - y;
        const auto* row = bytes.data() + at + static_cast<std::size_t>(stored) * stride;
        // Copies the pixels without the padding, so that the rows lie end to end as Row expects.
        b.rows.insert(b.rows.end(), row, row + b.RowBytes());
    }
    return b;
}

// One plane of a bitmap (0 red, 1 green, 2 blue; a gray bitmap has only its own) as an 8-bit
// one-sample image.
CImage PlaneOf(const Bitmap& b, int plane)
{
    CImage image;
    const int step = b.bitsPerPixel / 8;
    EXPECT_TRUE(image.Create(b.width, b.width, b.height, 8, 1, 0));
    // Colour bytes lie blue, green, red, so red (plane 0) is at offset 2 and blue (plane 2) at
    // offset 0. A gray pixel is one byte at offset 0, whichever plane is asked for.
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            image.GetLine(y)[x] = b.Row(y)[x * step + (step == 3 ? 2 - plane : 0)];
    return image;
}

// Plane p's lines out of raw lines of `planes` plane-lines each.
std::vector<std::uint8_t> RawPlane(const std::vector<std::uint8_t>& raw, std::size_t lineBytes, int planes, int p)
{
    std::vector<std::uint8_t> out;
    const std::size_t planeBytes = lineBytes / static_cast<std::size_t>(planes);
    // Steps by full lines and drops an incomplete one at the end. With 24 bytes per line and 3
    // planes a plane-line has 8 bytes, so plane 1 gets bytes 8 to 15 of the first line and 32 to
    // 39 of the second.
    for (std::size_t line = 0; line + lineBytes <= raw.size(); line += lineBytes) {
        const auto* from = raw.data() + line + static_cast<std::size_t>(p) * planeBytes;
        out.insert(out.end(), from, from + planeBytes);
    }
    return out;
}

// The saved page against the raw lines the virtual scanner delivered for it: every kept
// sample of every plane and side in its place, nothing else written.
void ExpectBitmapIsTheScannedSheet(const Bitmap& b, const std::vector<std::uint8_t>& raw, int dpi, bool duplex,
                                   bool colour)
{
    const vscanner::SensorGeometry g = vscanner::SensorGeometry::For(vscanner::SensorLayout::A, dpi);
    const int planes = colour ? 3 : 1;
    // The loop over the planes relies on this depth: reading three planes from a gray bitmap would
    // compare its one plane three times. The assertion leaves this helper but not the test that
    // called it.
    ASSERT_EQ(b.bitsPerPixel, colour ? 24 : 8);
    // Gives the length of a raw line for this side width, number of sides and number of planes,
    // which RawPlane needs to find where one line ends and the next begins.
    const vscanner::CRawLineFormat format(g, g.sideWidth, duplex, 8, planes);
    std::size_t kept = 0;
    for (auto k : g.kept8)
        kept += k;
    // The page check takes one-sample images, so a colour page is checked plane by plane. The same
    // p can serve both sides of the comparison because PlaneOf numbers the planes red, green,
    // blue, the order in which they are cut out of the raw lines.
    for (int p = 0; p < planes; ++p) {
        SCOPED_TRACE("plane " + std::to_string(p));
        pipelinetest::ExpectPageIsTheDevicesData(PlaneOf(b, p), RawPlane(raw, format.BytesPerLine(), planes, p),
                                                 vscanner::SensorLayout::A, dpi, duplex, g.sideWidth, kept);
    }
}

// GoogleTest builds a new fixture for each test, so no test sees the record or device another one
// left. Cases looped inside one test do share the rig, and so must set the fields they depend on
// themselves.
struct TesselTest : ::testing::Test {
    TesselRig rig;
    CScannerKorvo& S() { return *rig.scanner; }
};

TEST_F(TesselTest, OpeningShowsTheRecordsChoicesAndAFlatbedSourceFixesOneSide)
{
    // Composition 5 selects colour, while 2 and 7 both show as gray. Both 1 and 2 in the duplex
    // field show as Duplex and are left as they are. The resolution 240 is not in the list and
    // shows as its first entry, 100.
    const struct {
        const char* what;
        std::int32_t composition;
        std::uint16_t xResolution;
        std::uint8_t scanSource;
        std::int32_t duplex;
        int colourChecked, grayChecked;
        const char* resolution;
        const char* side;
        bool sideEnabled;
        std::int32_t duplexAfter;
    } cases[] = {
        {"colour 300 duplex feeder", 5, 300, 0x10, 1, 1, 0, "300", "Duplex", true, 1},
        {"gray 600 simplex feeder", 2, 600, 0x10, 0, 0, 1, "600", "Simplex", true, 0},
        {"another composition, 200", 7, 200, 0x10, 2, 0, 1, "200", "Duplex", true, 2},
        {"a resolution not offered", 5, 240, 0x10, 0, 1, 0, "100", "Simplex", true, 0},
        {"flatbed", 5, 100, 0x20, 1, 1, 0, "100", "Simplex", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        S().composition = c.composition;
        S().xResolution = c.xResolution;
        S().scanSource = c.scanSource;
        S().duplex = c.duplex;
        // Built after the record is filled, since the choices are taken from the record when the
        // dialog opens.
        Dlg dlg;
        rig.Run(dlg, {[&] {
                          EXPECT_EQ(dlg.Caption(), "Tessel Setting");
                          EXPECT_EQ(Control(Dlg::IDC_COLOR).Check(), c.colourChecked);
                          EXPECT_EQ(Control(Dlg::IDC_GRAY).Check(), c.grayChecked);
                          // The index is 0 for colour and 1 for gray, so the expected state of the
                          // gray button serves as the expected index too.
                          EXPECT_EQ(dlg.ColorIndex(), c.grayChecked);
                          EXPECT_EQ(Control(Dlg::IDC_RESOLUTION).Items(),
                                    (std::vector<std::string>{"100", "200", "300", "600"}));
                          EXPECT_EQ(Text(Dlg::IDC_RESOLUTION), c.resolution);
                          EXPECT_EQ(Control(Dlg::IDC_SIDE).Items(), (std::vector<std::string>{"Simplex", "Duplex"}));
                          EXPECT_EQ(Text(Dlg::IDC_SIDE), c.side);
                          EXPECT_EQ(Control(Dlg::IDC_SIDE).Enabled(), c.sideEnabled);
                          // Read while the dialog is still open. In the flatbed case the record
                          // held 1 and must now hold 0, so opening alone writes the single side
                          // into it, before OK or Cancel.
                          EXPECT_EQ(S().duplex, c.duplexAfter);
                          EXPECT_FALSE(Control(Dlg::IDC_ANAPRO).Enabled());
                          EXPECT_EQ(Control(Dlg::IDC_NO_OPTION).Check(), 1);
                          EXPECT_EQ(dlg.ShadingOption(), 0);
                      },
                      TesselRig::Click("Cancel")});
    }
}

TEST_F(TesselTest, OkWritesTheChoicesIntoTheRecordAndCancelLeavesItAlone)
{
    // The list's indices 0 to 3 stand for 100, 200, 300 and 600. Colour is written as composition
    // 5 with 3 channels, gray as composition 2 with 1 channel.
    const struct {
        const char* colour;
        const char* resolution; // the list's index
        const char* side;
        std::int32_t composition;
        std::uint16_t channels, xResolution;
        std::int32_t duplex;
    } cases[] = {
        {"C&olor", "0", "Duplex", 5, 3, 100, 1},
        {"Gra&y", "3", "Simplex", 2, 1, 600, 0},
        {"Gra&y", "1", "Duplex", 2, 1, 200, 1},
        {"C&olor", "2", "Simplex", 5, 3, 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.colour) + " " + c.resolution + " " + c.side);
        // Everything the choices do not touch keeps its value, the back side's filters too.
        S().scanSource = 0x10;
        // These starting values differ from what the cases expect: composition 7, 0 channels,
        // resolution 240 and duplex 3 are no result of a choice. A field that OK failed to write
        // would therefore show.
        S().composition = 7;
        S().channels = 0;
        S().xResolution = 240;
        S().yResolution = 240;
        S().duplex = 3;
        // Copies six bytes and so leaves out the literal's terminating zero. The six values
        // differ, which shows exactly which filters were changed.
        std::memcpy(S().filter, "\1\2\3\4\5\6", 6);
        // A copy rather than a reference, so it keeps the state from before both dialogs.
        const tagSETTING before = S().Record();

        Dlg cancelled;
        rig.Run(cancelled, {TesselRig::Click(c.colour), TesselRig::Select("1172", c.resolution),
                            TesselRig::Select("1173", c.side), TesselRig::Click("Cancel")});
        // Compares the whole record byte by byte, so a change in a field that this test does not
        // name is found as well.
        EXPECT_EQ(std::memcmp(&before, &S().Record(), sizeof before), 0) << "Cancel wrote into the record";

        Dlg dlg;
        EXPECT_EQ(rig.Run(dlg, {TesselRig::Click(c.colour), TesselRig::Select("1172", c.resolution),
                                TesselRig::Select("1173", c.side), TesselRig::Click("OK")}),
                  ui::IDOK);
        // Starts from the old record and changes just the fields OK is meant to write. The
        // comparison below then covers the written fields and the untouched ones at once.
        tagSETTING expected = before;
        expected.scanSource = 0x10;
        // Entries 0, 2 and 4 are cleared and 1, 3 and 5 keep their values, so 1 2 3 4 5 6 becomes
        // 0 2 0 4 0 6.
        expected.filter[0] = expected.filter[2] = expected.filter[4] = 0;
        expected.composition = c.composition;
        expected.channels = c.channels;
        expected.xResolution = c.xResolution;
        expected.duplex = c.duplex;
        EXPECT_EQ(std::memcmp(&expected, &S().Record(), sizeof expected), 0);
        EXPECT_EQ(S().composition, c.composition);
        EXPECT_EQ(S().channels, c.channels);
        EXPECT_EQ(S().xResolution, c.xResolution);
        EXPECT_EQ(S().yResolution, 240) << "only the horizontal resolution is a choice";
        EXPECT_EQ(S().duplex, c.duplex);
        EXPECT_EQ(std::vector<int>(S().filter, S().filter + 6), (std::vector<int>{0, 2, 0, 4, 0, 6}));
    }
    // A resolution the list does not offer, left as the list shows it: 100.
    S().xResolution = 240;
    Dlg dlg;
    rig.Run(dlg, {TesselRig::Click("OK")});
    EXPECT_EQ(S().xResolution, 100);
}

// Runs the jobs one after another in a single dialog and checks after each what it left behind.
// The order matters: the early checks also expect that results of later stages are still missing,
// and traces a former job could have left are wiped before the job that must make them anew.
TEST_F(TesselTest, EachJobButtonRunsItsStageOnTheScannerInTheRunnerAndTheDialogStaysOpen)
{
    // A flatbed record: the LED stage does nothing there, so a result shows that the
    // choices (the feeder first) reached the record before the job.
    S().scanSource = 0x20;
    S().composition = 5;
    S().xResolution = 300;
    // A reference, so the lambdas below see the results as they stand when a step runs, not as
    // they were at the start.
    const auto& r = S().GetSensorResults();
    const auto anyLed = [&](int side) {
        for (auto v : r.led[side])
            if (v != 0)
                return true;
        return false;
    };
    const auto anyGain = [&] {
        for (const auto& block : r.gain)
            for (auto v : block)
                if (v != 0)
                    return true;
        return false;
    };
    Dlg dlg;
    std::vector<std::function<void()>> steps = {
        TesselRig::Click("Light Adj&ustment..."),
        [&] {
            EXPECT_EQ(S().scanSource, 0x10);
            EXPECT_TRUE(anyLed(0) && anyLed(1)) << "the LED stage ran on both sides";
            EXPECT_FALSE(anyGain()) << "no gains adjusted yet";
            EXPECT_EQ(S().GetProfile(CScanner::Profile::White).GetSize(), 0u);
        },
        TesselRig::Click("Anapro Adjustment"),
        [&] {
            EXPECT_TRUE(anyGain()) << "the front end's gains were adjusted";
            EXPECT_EQ(S().GetProfile(CScanner::Profile::White).GetSize(), 0u);
        },
        TesselRig::Click("&Shading Adjust..."),
        [&] {
            EXPECT_GT(S().GetProfile(CScanner::Profile::White).GetSize(), 0u) << "the white level was checked";
            EXPECT_GT(S().GetProfile(CScanner::Profile::Black).GetSize(), 0u);
            // Empties the line average and resets the scan mode, so that the values found after
            // the connection check can only come from that check.
            S().GetProfile(CScanner::Profile::LineAverage) = CSumBuf();
            S().scanMode = 0;
        },
        TesselRig::Click("&Connect Check"),
        [&] {
            EXPECT_GT(S().GetProfile(CScanner::Profile::LineAverage).GetSize(), 0u);
            EXPECT_EQ(S().scanMode, 253) << "the check keeps its measurement settings";
            // The white profile is still there from the shading stage. Without emptying it the
            // next check would pass even if the whole sequence did nothing.
            S().GetProfile(CScanner::Profile::White) = CSumBuf();
        },
        TesselRig::Click("&All Adjust..."),
        [&] {
            EXPECT_GT(S().GetProfile(CScanner::Profile::White).GetSize(), 0u) << "the whole sequence ran";
            // The runner has closed by itself, and the settings dialog is on top again.
            EXPECT_EQ(automation::Active(), &dlg);
        },
        TesselRig::Click("Cancel"),
    };
    EXPECT_EQ(rig.Run(dlg, steps), ui::IDCANCEL);
}

TEST_F(TesselTest, AJobsCommandErrorIsShownByTheRunnerAndTheDialogStaysOpen)
{
    // A side that gives no light fails the connection check.
    vscanner::OpticsTruth truth = rig.device->GetOpticsTruth();
    truth.darkSide[1] = true;
    rig.device->SetOpticsTruth(truth);
    Dlg dlg;
    int boxOwner = 0; // the owner's template; the runner is gone once the test looks
    rig.Run(dlg, {TesselRig::Click("&Connect Check"),
                  // The check names the side's level first, then fails.
                  [] {
                      auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                      ASSERT_NE(box, nullptr);
                      EXPECT_EQ(box->Caption(), "Sensor Light Error");
                      // A search backwards from position 0 can match only there, so this asks
                      // whether the text begins with the words. The level that follows them is
                      // left open.
                      EXPECT_EQ(box->Text().rfind("BACK MIN : ", 0), 0u) << box->Text();
                      EXPECT_EQ(automation::Answer(ui::IDOK), "");
                  },
                  [&] {
                      auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                      ASSERT_NE(box, nullptr);
                      ASSERT_NE(box->Parent(), nullptr);
                      // Keeps the template's number rather than a pointer, because the owner no
                      // longer exists when the value is compared after the run.
                      boxOwner = box->Parent()->Template().id;
                      EXPECT_NE(box->Text().find("Back Image sensor connect check error."), std::string::npos)
                          << box->Text();
                      EXPECT_EQ(automation::Answer(ui::IDOK), "");
                  },
                  TesselRig::ExpectOnTop(Dlg::kTemplateId), TesselRig::Click("Cancel")});
    EXPECT_EQ(boxOwner, CAdjustmentDlg::kTemplateId) << "the runner shows the error";
}

TEST_F(TesselTest, TestScanShowsTheSheetAndSavesItAsABitmapOfTheScannersOwnData)
{
    const struct {
        const char* colour;
        const char* resolution; // the list's index
        int dpi;
        bool isColour;
    } cases[] = {{"Gra&y", "3", 600, false}, {"C&olor", "2", 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        rig.ShortPage();
        // Test Scan refuses duplex, so the record has to start with one side for the page to be
        // scanned.
        S().duplex = 0;
        const std::filesystem::path file = rig.folder / ("page-" + std::to_string(c.dpi) + ".bmp");
        // Puts an earlier name into the profile, which the file dialog must offer first and the
        // save must then replace.
        rig.profile.WriteString("", "TesselFile", "earlier.bmp");
        rig.tesselDriver.fileAnswers = {file.string()};
        rig.tesselDriver.fileRequests.clear();
        // Declared outside the run because the preview dialog and its controls are gone when the
        // comparisons are made. The steps copy what they need into these variables.
        tagSETTING chosen{};
        Bitmap saved;
        ui::ImageData front;
        int factor = 0;
        Dlg dlg;
        rig.Run(dlg, {TesselRig::Click(c.colour), TesselRig::Select("1172", c.resolution),
                      [&] { rig.target.TakeImageData(); },
                      TesselRig::Click("&Test Scan"),
                      [&] {
                          auto* preview = dynamic_cast<CTestScanPreviewDlg*>(automation::Active());
                          ASSERT_NE(preview, nullptr) << "the page is shown";
                          EXPECT_TRUE(preview->Item(CTestScanPreviewDlg::IDC_FRONT).Visible());
                          EXPECT_FALSE(preview->Item(CTestScanPreviewDlg::IDC_BACK).Visible());
                          front = preview->Item(CTestScanPreviewDlg::IDC_FRONT).Image();
                          chosen = S().Record();
                          const std::string info = Text(CTestScanPreviewDlg::IDC_INFO);
                          // The text searched for is 11 characters long, so the number starts at +
                          // 11. From "shown at 1/4" the conversion reads 4 and would stop at a
                          // character that is no digit.
                          const std::size_t at = info.find("shown at 1/");
                          ASSERT_NE(at, std::string::npos) << info;
                          factor = std::stoi(info.substr(at + 11));
                      },
                      TesselRig::Click("&Save..."),
                      [&] {
                          saved = ReadBitmap(file);
                          const std::string info = Text(CTestScanPreviewDlg::IDC_INFO);
                          EXPECT_NE(info.find("saved as " + file.string()), std::string::npos) << info;
                      },
                      TesselRig::Click("&Close"), TesselRig::ExpectOnTop(Dlg::kTemplateId),
                      TesselRig::Click("Cancel")});
        // What the scanner delivered, page for page.
        ExpectBitmapIsTheScannedSheet(saved, rig.target.TakeImageData(), c.dpi, false, c.isColour);
        // The view is the page reduced: every factor-th pixel of every factor-th line.
        ASSERT_GT(factor, 0);
        // The size is rounded up, since pixel 0 is kept too: a width of 10 at factor 4 keeps
        // columns 0, 4 and 8, and (10 + 3) / 4 is 3.
        ASSERT_EQ(front.width, (saved.width + factor - 1) / factor);
        ASSERT_EQ(front.height, (saved.height + factor - 1) / factor);
        EXPECT_LE(std::max(front.width, front.height), CTestScanPreviewDlg::kViewEdge);
        // Checks a sparse grid of view pixels instead of the whole picture. The loop multiplies by
        // the factor to find the pixel of the saved page that each one came from.
        for (int y = 0; y < front.height; y += 37)
            for (int x = 0; x < front.width; x += 13)
                for (int p = 0; p < 3; ++p) {
                    // The file holds blue, green, red and the view red, green, blue, hence 2 - p.
                    // A gray page has one sample, which must appear in all three colours of the
                    // view.
                    const auto* px = saved.Row(y * factor) + static_cast<std::size_t>(x * factor) * (c.isColour ? 3 : 1);
                    const std::uint8_t want = c.isColour ? px[2 - p] : px[0];
                    ASSERT_EQ(front.rgb[(static_cast<std::size_t>(y) * front.width + x) * 3 + p], want)
                        << x << "," << y << " plane " << p;
                }
        // The file dialog offered the last file; the new one is remembered.
        ASSERT_EQ(rig.tesselDriver.fileRequests.size(), 1u);
        const ui::FileDialogRequest& request = rig.tesselDriver.fileRequests[0];
        EXPECT_TRUE(request.save);
        EXPECT_EQ(request.defaultExt, "bmp");
        EXPECT_EQ(request.initialPath, "earlier.bmp");
        ASSERT_EQ(request.filters.size(), 2u);
        EXPECT_EQ(rig.profile.GetString("", "TesselFile", ""), file.string());
        EXPECT_EQ(dlg.TestScanPath(), file.string());
        // The scan leaves the record as the choices made it.
        EXPECT_EQ(std::memcmp(&chosen, &S().Record(), sizeof chosen), 0);
        EXPECT_EQ(S().xResolution, c.dpi);
        EXPECT_EQ(S().composition, c.isColour ? 5 : 2);
    }
}

TEST_F(TesselTest, TestScanWithDuplexIsRefusedAndScansNothing)
{
    // Starts with one side, so the 1 found at the end must come from the dialog's choice.
    S().duplex = 0;
    std::size_t before = 0;
    Dlg dlg;
    // Notes the target's count just before the click. An equal count after the box shows that the
    // refusal came before any command went out.
    rig.Run(dlg, {TesselRig::Select("1173", "Duplex"), [&] { before = rig.target.Count(); },
                  TesselRig::Click("&Test Scan"), TesselRig::Box("Duplex is not support"),
                  [&] { EXPECT_EQ(rig.target.Count(), before) << "commands were sent"; },
                  TesselRig::ExpectOnTop(Dlg::kTemplateId), TesselRig::Click("Cancel")});
    EXPECT_EQ(S().duplex, 1) << "the choices were written first";
    EXPECT_EQ(rig.device->SheetsOnTray(), 1);
}

TEST_F(TesselTest, TestScan2ShowsBothSidesWithoutWritingTheChoices)
{
    // The record asks for gray, 600 and one side, while the dialog chooses colour, 300 and both
    // sides. The scanned page then tells which of the two the scan used.
    S().composition = 2;
    S().channels = 1;
    S().xResolution = 600;
    S().duplex = 0;
    S().scanOptionFlag = 0;
    rig.ShortPage();
    const std::filesystem::path file = rig.folder / "both.bmp";
    rig.tesselDriver.fileAnswers = {file.string()};
    Bitmap saved;
    Dlg dlg;
    rig.Run(dlg, {TesselRig::Click("C&olor"), TesselRig::Select("1172", "2"), TesselRig::Select("1173", "Duplex"),
                  TesselRig::Click("HSOT Correction"),
                  [&] {
                      EXPECT_EQ(dlg.ShadingOption(), 33);
                      // Drops earlier image data, as the comparison after the run takes what has
                      // been gathered from here on.
                      rig.target.TakeImageData();
                  },
                  TesselRig::Click("TestScan2"),
                  [&] {
                      auto* preview = dynamic_cast<CTestScanPreviewDlg*>(automation::Active());
                      ASSERT_NE(preview, nullptr);
                      for (int id : {CTestScanPreviewDlg::IDC_FRONT, CTestScanPreviewDlg::IDC_BACK}) {
                          EXPECT_TRUE(preview->Item(id).Visible()) << id;
                          EXPECT_GT(preview->Item(id).Image().width, 0) << id;
                      }
                      // Different pictures show that the back view is not simply the front shown
                      // twice.
                      EXPECT_NE(preview->Item(CTestScanPreviewDlg::IDC_FRONT).Image(),
                                preview->Item(CTestScanPreviewDlg::IDC_BACK).Image());
                  },
                  TesselRig::Click("&Save..."), [&] { saved = ReadBitmap(file); }, TesselRig::Click("&Close"),
                  TesselRig::Click("Cancel")});
    // The saved file must hold both sides in colour at 300, that is, the dialog's choices. The
    // checks below show that the record still has its own values apart from the option flag.
    ExpectBitmapIsTheScannedSheet(saved, rig.target.TakeImageData(), 300, true, true);
    EXPECT_EQ(S().composition, 2);
    EXPECT_EQ(S().xResolution, 600);
    EXPECT_EQ(S().duplex, 0);
    EXPECT_EQ(S().scanOptionFlag, 1);
}

TEST_F(TesselTest, TestScan2WithoutASideOrResolutionSaysWhichAndScansNothing)
{
    const struct {
        int side, resolution; // the lists' selections, -1 none
        const char* text;
    } cases[] = {
        {-1, 2, "select side"},
        {1, -1, "select resolution"},
        {-1, -1, "select side"}, // the side is asked about first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        S().scanOptionFlag = 0;
        std::size_t before = 0;
        Dlg dlg;
        rig.Run(dlg, {[&] {
                          // Clears the lists directly, because the opened dialog has a selection
                          // in both. It has to happen inside a step, when the dialog has been set
                          // up.
                          Control(Dlg::IDC_SIDE).SetCurSel(c.side);
                          Control(Dlg::IDC_RESOLUTION).SetCurSel(c.resolution);
                          before = rig.target.Count();
                      },
                      TesselRig::Click("TestScan2"), TesselRig::Box(c.text),
                      [&] { EXPECT_EQ(rig.target.Count(), before) << "commands were sent"; },
                      TesselRig::ExpectOnTop(Dlg::kTemplateId), TesselRig::Click("Cancel")});
        EXPECT_EQ(S().scanOptionFlag, 1) << "set before the lists are looked at";
    }
}

TEST_F(TesselTest, AFailedTestScanIsShownAfterTheRunnerAndNoPageOpens)
{
    // An empty tray makes the scan fail. The message's wording is left open, but it must not be
    // empty.
    rig.device->SetSheetsOnTray(0);
    const std::filesystem::path file = rig.folder / "none.bmp";
    Dlg dlg;
    std::string text;
    rig.Run(dlg, {TesselRig::Click("&Test Scan"),
                  [&] {
                      auto* box = dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
                      ASSERT_NE(box, nullptr);
                      EXPECT_EQ(box->Parent(), &dlg) << "the dialog shows it, after the runner";
                      EXPECT_EQ(box->Caption(), "");
                      text = box->Text();
                      EXPECT_EQ(automation::Answer(ui::IDOK), "");
                  },
                  TesselRig::ExpectOnTop(Dlg::kTemplateId), TesselRig::Click("Cancel")});
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(rig.tesselDriver.fileRequests.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TesselTest, ACancelledSaveWritesNoFileAndKeepsTheRememberedName)
{
    S().duplex = 0;
    rig.ShortPage();
    rig.profile.WriteString("", "TesselFile", "kept.bmp");
    // An empty answer stands for a cancelled file dialog.
    rig.tesselDriver.fileAnswers = {std::nullopt};
    Dlg dlg;
    rig.Run(dlg, {TesselRig::Click("&Test Scan"), TesselRig::Click("&Save..."),
                  [] { EXPECT_NE(dynamic_cast<CTestScanPreviewDlg*>(automation::Active()), nullptr); },
                  TesselRig::Click("&Close"), TesselRig::Click("Cancel")});
    EXPECT_EQ(rig.profile.GetString("", "TesselFile", ""), "kept.bmp");
    EXPECT_EQ(dlg.TestScanPath(), "");
    EXPECT_EQ(rig.tesselDriver.fileRequests.size(), 1u);
}

TEST(TestScanPreview, AColourSideViewTakesItsPlanesAndItsSide)
{
    // Two sides of 4 pixels, 2 lines, plane-lines red, green, blue: each sample names itself.
    CImage page;
    ASSERT_TRUE(page.Create(8, 24, 2, 8, 3, 1));
    // A sample is 100 * y + 10 * x + p, at most 172, so it fits a byte. A plane-line has 8
    // samples, the front's four pixels followed by the back's four.
    for (int y = 0; y < 2; ++y)
        for (int p = 0; p < 3; ++p)
            for (int x = 0; x < 8; ++x)
                page.GetLine(y)[p * 8 + x] = static_cast<std::uint8_t>(100 * y + 10 * x + p);
    const ui::ImageData back = CTestScanPreviewDlg::SideView(page, true, 1, 2);
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(back.height, 1);
    EXPECT_EQ(back.rgb, (std::vector<std::uint8_t>{40, 41, 42, 60, 61, 62}));
    const ui::ImageData front = CTestScanPreviewDlg::SideView(page, true, 0, 1);
    EXPECT_EQ(front.width, 4);
    EXPECT_EQ(front.height, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(front.rgb.begin() + 12, front.rgb.begin() + 15),
              (std::vector<std::uint8_t>{100, 101, 102}));
}

} // namespace
