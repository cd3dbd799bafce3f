/*
 * Pins down how a command error turns its contents into a message for the user, a what() text for
 * the log and separate sense fields. An error can start from sense bytes, an 80-byte request
 * image, a plain text, a 4-byte code or a link fault, and extra text or a device holder can be
 * added later. The tests that compare exact messages share a fixture that controls language, data
 * folder and working directory, as these settings apply to the whole process. The closing tests
 * cover the length-checked view of raw sense bytes and the helper that logs an error and carries
 * on.
 */
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "link/SenseView.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fixed-format sense data with the given key, ASC and ASCQ.
std::array<std::uint8_t, 14> SenseBytes(unsigned key, unsigned asc, unsigned ascq)
{
    // Bytes that are not set stay zero, so the information field reads 0 and the incorrect length
    // bit is clear. Fourteen bytes is the shortest length that still includes the ASCQ at offset
    // 13.
    std::array<std::uint8_t, 14> s{};
    s[0] = 0x70;
    s[2] = static_cast<std::uint8_t>(key);
    s[12] = static_cast<std::uint8_t>(asc);
    s[13] = static_cast<std::uint8_t>(ascq);
    return s;
}

// An 80-byte request image with the given status byte and sense data.
std::array<std::uint8_t, 80> RequestImage(unsigned status, unsigned key, unsigned asc, unsigned ascq)
{
    // Status sits in byte 1 and sense data starts at byte 64. The 14 sense bytes end at offset 77,
    // so the last two bytes of the image stay zero.
    std::array<std::uint8_t, 80> image{};
    image[1] = static_cast<std::uint8_t>(status);
    const auto sense = SenseBytes(key, asc, ascq);
    std::copy(sense.begin(), sense.end(), image.begin() + 64);
    return image;
}

CCmdError ImageError(unsigned status, unsigned key, unsigned asc, unsigned ascq)
{
    const auto image = RequestImage(status, key, asc, ascq);
    // The fixed extent of 80 selects the request image constructor, and an array of another size
    // would not compile here.
    return CCmdError(std::span<const std::uint8_t, 80>(image));
}

// No localisation file is found while these tests run, so every text is the English one.
class CmdErrorText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, not a
        // temporary.
        std::string templ = (fs::temp_directory_path() / "cmderror-XXXXXX").string();
        m_dir = mkdtemp(templ.data());
        // Kept so that TearDown can leave the temporary folder before deleting it.
        m_oldCwd = fs::current_path();
        fs::current_path(m_dir);
        // The data folder is only named here, not created. A test that wants translations has to
        // create it first, as the localisation test does.
        SetLocalisationDataFolder((m_dir / "data").string());
        ResetLocalisation();
    }
    void TearDown() override
    {
        ResetLocalisation();
        SetLocalisationDataFolder("");
        // One test switches to language 1041; without this the tests after it would start in that
        // language.
        SetTextLanguage(0x0409);
        fs::current_path(m_oldCwd);
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    fs::path m_oldCwd;
};

// The rows show how a text is chosen. Keys 3 and 5 look at ASC and ASCQ, and a pair without a text
// shows its numbers in decimal, so 3, 80h, 03h reads 3-128-3. Both key 4 rows give the hardware
// text whatever their codes, and keys 0, 2 and 6 give the plain unknown text. The same pair can
// differ by key: 60h/00h is a lamp text under key 3 but unknown under key 5.
TEST_F(CmdErrorText, SenseTable)
{
    struct Case {
        unsigned key, asc, ascq;
        const char* text;
    };
    const Case cases[] = {
        {3, 0x80, 0x00, "Paper jammed in scanner; clear paper and continue."},
        {3, 0x80, 0x01, "Scanner cover is open."},
        {3, 0x80, 0x02, "Paper jammed in scanner; clear paper and continue."},
        {3, 0x3A, 0x00, "No page was found in the feeder."},
        {3, 0x60, 0x00, "Lamp was over."},
        {3, 0x80, 0x03, "Unknown error. 3-128-3"},
        {4, 0x00, 0x00, "Scanner hardware problem."},
        {4, 0x80, 0x04, "Scanner hardware problem."},
        {5, 0x1A, 0x00, "Paramater list length error."},
        {5, 0x20, 0x00, "Invalid operation code"},
        {5, 0x24, 0x00, "Invalid cdb"},
        {5, 0x24, 0x01, "Unknown error. 5-36-1"},
        {5, 0x26, 0x00, "Invalid field in parameter list."},
        {5, 0x2C, 0x00, "Command sequence error."},
        {5, 0x2C, 0x01, "Too many Windows specified."},
        {5, 0x3A, 0x00, "No page was found in the feeder."},
        {5, 0x60, 0x00, "Unknown error. 5-96-0"},
        {2, 0x80, 0x01, "Unknown error."},
        {6, 0x29, 0x00, "Unknown error."},
        {0, 0x00, 0x00, "Unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto sense = SenseBytes(c.key, c.asc, c.ascq);
        const CCmdError fromSense = CCmdError::FromSense(sense);
        EXPECT_EQ(fromSense.GetMessageText(), c.text);
        // the same sense data in a completed request image gives the same text
        const CCmdError fromImage = ImageError(1, c.key, c.asc, c.ascq);
        EXPECT_EQ(fromImage.GetMessageText(), c.text);
    }
}

// Sense bytes in an image count only under some status values: 4 here and 1 in the table test are
// read, while 2 and 0 give the plain unknown text even though the bytes would match a known entry.
TEST_F(CmdErrorText, FormsWithoutUsableSenseAndExtraText)
{
    struct Case {
        const char* what;
        CCmdError error;
        const char* extra;
        const char* text;
    };
    // Not const, because the loop sets the extra text on the stored errors themselves.
    Case cases[] = {
        {"text", CCmdError(std::string("No paper")), "", "No paper"},
        {"text with extra", CCmdError(std::string("No paper")), "Main Motor Error", "No paper - Main Motor Error"},
        {"empty", CCmdError(), "", "Unknown error."},
        {"empty with extra", CCmdError(), "USS Non Response Error", "Unknown error. - USS Non Response Error"},
        {"4-byte code", CCmdError(std::uint32_t{0x12345678}), "", "Unknown error."},
        {"request status 2 with sense", ImageError(2, 3, 0x80, 0x01), "", "Unknown error."},
        {"request status 0", ImageError(0, 5, 0x24, 0x00), "", "Unknown error."},
        {"sense with extra", ImageError(4, 4, 0x80, 0x04), "Pickup Motor Error",
         "Scanner hardware problem. - Pickup Motor Error"},
        {"numbered with extra", ImageError(4, 5, 0x24, 0x01), "x", "Unknown error. 5-36-1 - x"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty extra text adds nothing, not even the separator. Otherwise it follows after " -
        // ", also behind a numbered text, as in "Unknown error. 5-36-1 - x".
        c.error.SetExtraText(c.extra);
        EXPECT_EQ(c.error.GetMessageText(), c.text);
    }
}

TEST_F(CmdErrorText, FixedTextsAreLocalisedButNeverUsedAsAFormat)
{
    // The head of the file maps language numbers to column names, and each later block pairs an
    // English text with its translation. The second translation mixes the three expected %d fields
    // with conversions that have no argument.
    const std::u16string file = u"1033=English\r\n1041=Japanese\r\n\r\n"
                                u"English=Scanner cover is open.\r\nJapanese=COVER\r\n\r\n"
                                u"English=Unknown error. %d-%d-%d\r\nJapanese=%s%n %d/%d/%d %x\r\n";
    fs::create_directories(m_dir / "data" / "Daruzuz");
    std::ofstream out(m_dir / "data" / "Daruzuz" / "VarurezEziz.LOC", std::ios::binary);
    for (char16_t c : file) {
        // Each UTF-16 unit is written low byte first, so the file is little-endian whatever the
        // host's byte order.
        out.put(static_cast<char>(c & 0xFF));
        out.put(static_cast<char>(c >> 8));
    }
    // Closing flushes the stream, so the whole file is on disk before the first text is looked up.
    out.close();
    SetTextLanguage(1041);

    const auto cover = SenseBytes(3, 0x80, 0x01);
    EXPECT_EQ(CCmdError::FromSense(cover).GetMessageText(), "COVER");
    const auto odd = SenseBytes(5, 0x24, 0x01);
    // Only the three %d fields are filled, in order, with 5, 36 (24h) and 1. The %s, %n and %x
    // stay as plain characters; given to printf they would read arguments that do not exist.
    EXPECT_EQ(CCmdError::FromSense(odd).GetMessageText(), "%s%n 5/36/1 %x");
}

TEST(CmdError, SenseQueries)
{
    // Byte 0 stays zero in this buffer, so the queries below must work without a valid response
    // code.
    std::array<std::uint8_t, 18> sense{};
    sense[2] = 0x20 | 0x03; // incorrect length, key 3
    sense[3] = 0x00;
    sense[4] = 0x01;
    sense[5] = 0x02;
    sense[6] = 0x03; // information 00010203h
    sense[12] = 0x3A;
    sense[13] = 0x01;
    sense[14] = 0xEE; // beyond the 14 bytes that are kept
    const CCmdError e = CCmdError::FromSense(sense);
    EXPECT_TRUE(e.HasRequestImage());
    // FromSense wraps the bytes in a request image of its own with status 4, one of the values
    // under which sense data is read.
    EXPECT_EQ(e.GetKind(), 4);
    EXPECT_EQ(e.GetByte(CCmdError::kStatusOffset), 4);
    EXPECT_EQ(e.GetSenseKey(), 3u);
    EXPECT_EQ(e.GetAsc(), 0x3Au);
    EXPECT_EQ(e.GetAscq(), 0x01u);
    // ASC is the high byte and ASCQ the low one: 3Ah and 01h give 3A01h.
    EXPECT_EQ(e.GetAscAscq(), 0x3A01u);
    EXPECT_TRUE(e.GetIli());
    EXPECT_EQ(e.GetInformation(), 0x00010203u);
    EXPECT_TRUE(e.Matches(3, 0x3A, 0x01));
    // The explicit 16-bit value calls the form that compares ASC and ASCQ as one number.
    EXPECT_TRUE(e.Matches(3, std::uint16_t{0x3A01}));
    EXPECT_FALSE(e.Matches(3, 0x3A, 0x00));
    EXPECT_FALSE(e.Matches(5, std::uint16_t{0x3A01}));
    EXPECT_EQ(e.GetSense()[13], 0x01);
    EXPECT_EQ(e.GetByte(64 + 13), 0x01);
    // Offset 78 would hold the EEh from the input if more than 14 bytes had been copied.
    EXPECT_EQ(e.GetByte(64 + 14), 0x00);

    // short sense data: the rest of the image stays zero
    const std::uint8_t shortSense[3] = {0x70, 0x00, 0x05};
    // Three bytes reach the key but not the ASC. The error then reports zero for the rest, whereas
    // CSenseView reports such fields as absent.
    const CCmdError s = CCmdError::FromSense(shortSense);
    EXPECT_EQ(s.GetSenseKey(), 5u);
    EXPECT_EQ(s.GetAscAscq(), 0u);
}

TEST(CmdError, FormsWithoutRequestImageReportZeroSense)
{
    const CCmdError forms[] = {CCmdError(), CCmdError(std::uint32_t{0xFFFFFFFF}), CCmdError(std::string("x"))};
    for (const CCmdError& e : forms) {
        EXPECT_FALSE(e.HasRequestImage());
        EXPECT_EQ(e.GetSense(), CCmdError::Sense{});
        EXPECT_EQ(e.GetSenseKey(), 0u);
        EXPECT_EQ(e.GetAscAscq(), 0u);
        EXPECT_EQ(e.GetInformation(), 0u);
        EXPECT_FALSE(e.GetIli());
        // All the fields read zero here, so a plain comparison would match 0, 0, 0. Matches has to
        // refuse when there is no request image.
        EXPECT_FALSE(e.Matches(0, 0, 0));
    }
    // The code is stored high byte first, independent of the host.
    EXPECT_EQ(CCmdError(std::uint32_t{0x01020304}).Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(CmdError, ClearDropsBytesAndMessageButKeepsExtraText)
{
    CCmdError e = ImageError(4, 3, 0x80, 0x01);
    e.SetExtraText("extra");
    e.Clear();
    EXPECT_FALSE(e.HasRequestImage());
    EXPECT_EQ(e.GetSize(), 0u);
    // The extra text outlives Clear, so an error object that is filled again still carries it
    // unless it is set anew.
    EXPECT_EQ(e.GetExtraText(), "extra");

    CCmdError t(std::string("text"));
    t.Clear();
    EXPECT_EQ(t.GetMessageText(), "Unknown error.");
}

TEST(CmdError, ThrownAndCaughtByValueWithItsContext)
{
    // The helper returns the error as an optional, which is empty when the call ends normally.
    // Exceptions of other types pass through it, as the runtime_error below does.
    auto caught = CatchCmdError([] { throw CCmdError("No paper"); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->GetMessageText(), "No paper");
    EXPECT_FALSE(CatchCmdError([] {}));
    EXPECT_THROW((void)CatchCmdError([] { throw std::runtime_error("other"); }), std::runtime_error);

    // A std::exception, so code that only knows that still learns what failed.
    try {
        CCmdError e = CCmdError::FromSense(SenseBytes(3, 0x80, 0x01));
        e.SetCommand("ReadServicePage");
        throw e;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("ReadServicePage"), std::string::npos) << what;
        // what() gives ASC and ASCQ in hexadecimal with an h, unlike the decimal numbers in the
        // user's message.
        EXPECT_NE(what.find("3/80h/01h"), std::string::npos) << what;
    }
}

// Three different faults share one message for the user, so only what() or GetLinkFault tells them
// apart.
TEST_F(CmdErrorText, TransportFaultsReadAsTheirOwnTextNotAsUnknown)
{
    const struct {
        LinkFault fault;
        const char* text;
        const char* inWhat;
    } cases[] = {
        {LinkFault::NotOpen, "The scanner is not connected.", "not open"},
        {LinkFault::NoDevice, "The scanner is not connected.", "no device"},
        {LinkFault::Disconnected, "The scanner is not connected.", "disconnected"},
        {LinkFault::Timeout, "The scanner did not answer in time.", "timeout"},
        {LinkFault::SystemError, "The system could not reach the scanner.", "Broken pipe"},
    };
    for (const auto& c : cases) {
        // Only the system error carries an errno value; EPIPE is where the "Broken pipe" in its
        // what() text comes from.
        const CCmdError e(c.fault, "command 00h", c.fault == LinkFault::SystemError ? EPIPE : 0);
        EXPECT_EQ(e.GetMessageText(), c.text);
        EXPECT_EQ(e.GetLinkFault(), c.fault);
        EXPECT_FALSE(e.HasRequestImage());
        EXPECT_EQ(e.GetSenseKey(), 0u);
        const std::string what = e.what();
        EXPECT_NE(what.find("command 00h"), std::string::npos) << what;
        EXPECT_NE(what.find(c.inWhat), std::string::npos) << what;
    }
    // A host adapter that found nothing: the fault wins over the zero sense of the image.
    CCmdError image = ImageError(4, 0, 0, 0);
    // Status 4 makes the sense readable, but key 0 has no text of its own, so the image alone
    // gives the unknown text.
    EXPECT_EQ(image.GetMessageText(), "Unknown error.");
    image.SetLinkFault(LinkFault::NoDevice);
    image.SetExtraText("x");
    EXPECT_EQ(image.GetMessageText(), "The scanner is not connected. - x");
}

// The user's message needs the device name before it can name the holder. Without one it falls
// back to the general sentence, while what() still gives the program and pid.
TEST_F(CmdErrorText, ADeviceInUseNamesItsHolderWhenKnown)
{
    const struct {
        const char* what;
        std::optional<platform::LockHolder> holder;
        const char* device;
        const char* text;
        const char* inWhat;
    } cases[] = {
        {"holder known", platform::LockHolder{4711, "korvotool"}, "NORVANE QF-7410A USB",
         "korvotool (pid 4711) is using NORVANE QF-7410A USB", "in use (held by korvotool, pid 4711)"},
        {"holder unknown", std::nullopt, "NORVANE QF-7410A USB", "Another program is using NORVANE QF-7410A USB",
         "in use"},
        {"no device name", platform::LockHolder{4711, "korvotool"}, "", "Another program is using the scanner.",
         "in use (held by korvotool, pid 4711)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCmdError e(LinkFault::InUse, "open");
        e.SetHolder(c.holder, c.device);
        EXPECT_EQ(e.GetMessageText(), c.text);
        EXPECT_EQ(e.GetHolder(), c.holder);
        const std::string what = e.what();
        EXPECT_NE(what.find(std::string("open: transport ") + c.inWhat), std::string::npos) << what;
    }
}

TEST(SenseView, FieldsAreNamedAndLengthChecked)
{
    // Byte 2 combines the incorrect length bit, 20h, with key 5. Byte 7 is the additional length:
    // 6 bytes after the first 8 make 14.
    const std::uint8_t full[14] = {0x70, 0, 0x20 | 0x05, 0x00, 0x01, 0x02, 0x03, 0x06, 0, 0, 0, 0, 0x24, 0x01};
    const struct {
        const char* name;
        std::size_t length;
        std::optional<std::uint32_t> key, info, asc, ascq;
        bool ili;
    } cases[] = {
        {"full", 14, 5, 0x00010203, 0x24, 0x01, true},
        {"ends before ASCQ", 13, 5, 0x00010203, 0x24, std::nullopt, true},
        {"ends inside information", 6, 5, std::nullopt, std::nullopt, std::nullopt, true},
        {"key only", 3, 5, std::nullopt, std::nullopt, std::nullopt, true},
        {"too short for the key", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"empty", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows view the same bytes and differ only in length. A field is absent as soon as one
        // of its bytes is cut off: information takes offsets 3 to 6, so 6 bytes are one too few.
        const CSenseView v(std::span<const std::uint8_t>(full, c.length));
        EXPECT_EQ(v.SenseKey(), c.key);
        EXPECT_EQ(v.Information(), c.info);
        EXPECT_EQ(v.Asc(), c.asc);
        EXPECT_EQ(v.Ascq(), c.ascq);
        // This bit shares byte 2 with the key, but it reads false, not absent, when the data is
        // too short.
        EXPECT_EQ(v.Ili(), c.ili);
        EXPECT_EQ(v.AscAscq().has_value(), c.asc && c.ascq);
    }
    EXPECT_EQ(CSenseView(full).Get(CSenseView::kResponseCode), 0x70u);
}

TEST(CmdError, IgnoredErrorsLeaveALogLine)
{
    // The process id in the name keeps test programs that run at the same time from sharing a log.
    const fs::path log = fs::temp_directory_path() / ("cmderror-log-" + std::to_string(::getpid()));
    StartLogFile(log.string());
    const bool ok = IgnoreCmdError("flushing the event records", [] {
        CCmdError e(LinkFault::Disconnected, "ReadEventRecords");
        throw e;
    });
    // Logging is turned away from the file before it is read and removed.
    StartLogFile("");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(IgnoreCmdError("nothing", [] {}));
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(log);
    // The logged text needs three parts to be useful: what the caller was doing, which command
    // failed and the message the user would have seen.
    EXPECT_NE(text.find("flushing the event records"), std::string::npos) << text;
    EXPECT_NE(text.find("ReadEventRecords"), std::string::npos) << text;
    EXPECT_NE(text.find("The scanner is not connected."), std::string::npos) << text;
}

} // namespace
