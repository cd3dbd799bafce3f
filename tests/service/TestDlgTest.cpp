/*
 * Tests the serial EEPROM reader and the Test dialog against a virtual scanner, with virtual time
 * in place of real waiting. A test prepares the device, queues steps in the driver and calls
 * DoModal, which runs them until one closes the dialog. A box or window opened by a click takes
 * the next step inside that click, so the click ends its step. Work that sleeps on the dialog's
 * thread is wrapped in OnClock; while a wait window's worker runs, the step moves time itself with
 * Pass or PassUntil. Commands are recorded on the transport's thread and read back as copies.
 */
#include "ServiceRig.h"

#include "adjust/ClockedWork.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "cdb/ServiceData.h"
#include "link/CmdError.h"
#include "platform/Clock.h"
#include "presence/WaitDeviceArrival.h"
#include "service/GpioEeprom.h"
#include "service/RegistDataDlg.h"
#include "service/TempDescriptorIDDlg.h"
#include "service/TestDlg.h"
#include "ui/Automation.h"
#include "ui/MessageBox.h"
#include "ui/WindowManager.h"
#include "vscanner/Sheet.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace servicetest;
namespace automation = ui::automation;
using Ms = std::chrono::milliseconds;

namespace {

constexpr std::uint8_t kReadMemory = 0x3B, kWriteMemory = 0x3C;
// The register the EEPROM is read through. Tests count the commands to it to find their place in a
// read, at 180 commands a word.
constexpr std::uint32_t kGpio = 0xFFF0B004;

// One recorded command; address and length stay 0 when the block has fewer than nine bytes.
struct Sent {
    std::uint8_t opcode;
    std::uint32_t address; // bytes 2..5
    std::uint32_t length;  // bytes 6..8
};

// The service rig with every command recorded, virtual time passed on request, a log file of
// its own and the last message box's text at hand.
struct TestRig : ServiceRig {
    TestRig() : ServiceRig(kRoleAdmin)
    {
        // The process number keeps test programs running side by side apart, and the counter does
        // the same for the rigs within one program.
        log = std::filesystem::temp_directory_path() /
              ("korvo-testdlg-" + std::to_string(::getpid()) + "-" + std::to_string(++s_logs) + ".log");
        StartLogFile(log.string());
        // Runs on the transport's thread, before the device gets the command. A hook that unplugs
        // the scanner therefore makes that very command fail.
        target.onCommand = [this](std::span<const std::uint8_t> cdb) {
            Sent s{cdb[0], 0, 0};
            if (cdb.size() >= 9) {
                // High byte first: 30 01 8D E8 in bytes 2 to 5 is address 30018DE8h. The length
                // takes only three bytes.
                s.address = static_cast<std::uint32_t>(cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]);
                s.length = static_cast<std::uint32_t>(cdb[6] << 16 | cdb[7] << 8 | cdb[8]);
            }
            // The hook is copied under the lock and called after it is released, so a hook that
            // sleeps, as in the ReadBuffer test, does not block a test that looks at the record.
            std::function<void(const Sent&)> hook;
            {
                std::lock_guard lk(mutex);
                sent.push_back(s);
                hook = onCommand;
            }
            if (hook)
                hook(s);
        };
    }
    ~TestRig()
    {
        // The callback uses the mutex, the record and the hook, all of which are destroyed before
        // the base class with the target, so it is detached first.
        target.onCommand = nullptr;
        StartLogFile("");
        std::filesystem::remove(log);
    }

    std::vector<Sent> Commands()
    {
        // A copy, so loops over it need no lock while further commands arrive.
        std::lock_guard lk(mutex);
        return sent;
    }
    std::size_t CommandCount() { return Commands().size(); }
    // Matches the start address exactly; a command that merely covers the address with its length
    // is not counted.
    std::size_t Count(std::uint8_t opcode, std::uint32_t address)
    {
        std::size_t n = 0;
        for (const Sent& s : Commands())
            n += s.opcode == opcode && s.address == address;
        return n;
    }
    std::string Log() const
    {
        std::ostringstream text;
        text << std::ifstream(log).rdbuf();
        return text.str();
    }

    // Lets virtual time pass, firing timers and waking sleepers as they fall due.
    void Pass(Ms d) { testsupport::PassVirtualTime(backend.Clock(), d); }
    // Waits (without moving time) until the wait window's worker and the transport's thread
    // both wait on the clock again, so time never runs ahead of a worker the machine is slow
    // to schedule. Gives up after the real limit: the worker may have ended.
    void Settle(Ms realLimit = Ms(20)) { backend.Clock().WaitForSleepers(2, realLimit); }

    // Passes time in small steps, each once the worker has settled, until done() (true) or
    // the limit (false). A step may open a box whose answer, the driver's next step, runs
    // inside it.
    template <class Done>
    bool PassUntil(Done&& done, Ms limit)
    {
        // The limit is virtual time. How long the loop really takes depends on how quickly the
        // worker settles between steps.
        const auto end = backend.Clock().Now() + limit;
        while (!done()) {
            // An aborted window manager also ends the loop, since done() might then never come
            // true.
            if (backend.Clock().Now() >= end || ui::CWindowManager::Get().Aborted())
                return false;
            // Settling comes before the step. Moving the clock while the worker is still busy
            // would let time run past a sleep it has not begun yet.
            Settle();
            Pass(Ms(10));
        }
        return true;
    }
    // Virtual milliseconds; the tests use differences of two calls, not the value itself.
    long long Now() { return std::chrono::duration_cast<Ms>(backend.Clock().Now().time_since_epoch()).count(); }

    // Runs work that sleeps on the dialog's thread while the clock moves on by itself.
    template <class Work>
    void OnClock(Work&& work)
    {
        // Lives exactly as long as the work. Without it a sleep on this thread would wait for a
        // clock that nobody moves.
        adjusttest::ClockPump pump(backend.Clock());
        work();
    }

    std::filesystem::path log;
    std::mutex mutex;
    std::vector<Sent> sent;
    // Set by a test to watch or disturb single commands; it is separate from target.onCommand,
    // which the rig needs for its record.
    std::function<void(const Sent&)> onCommand;
    static inline int s_logs = 0;
};

ui::CMessageBoxDlg* Box()
{
    // Null when the topmost dialog is not a message box, which the tests check before they look at
    // its caption or text.
    return dynamic_cast<ui::CMessageBoxDlg*>(automation::Active());
}

// Answers the box on top, which must show exactly this text.
std::function<void()> Expect(const std::string& text, int button = ui::IDOK)
{
    // The text is captured by value because the step runs long after the caller's string may be
    // gone.
    return [text, button] { EXPECT_EQ(automation::Answer(button, &text), ""); };
}

std::string NotBack()
{
    return LocalText(CWaitDeviceArrival::kNotBackText);
}

std::string NoDeviceText()
{
    // The message depends on the command that failed. An EEPROM read that loses the scanner is
    // expected to report it for ReadMemory.
    return CCmdError(LinkFault::NoDevice, "ReadMemory").GetMessageText();
}

void Seed(vscanner::CVirtualScanner& device)
{
    // Word w gets 1000h + w * 0101h, so word 3 is 1303h and the last, word 127, is 8F7Fh. Both
    // bytes change from word to word, which exposes swapped bytes as well as skipped words.
    for (int w = 0; w < 128; ++w)
        device.SetEepromWord(w, static_cast<std::uint16_t>(0x1000 + w * 0x0101));
}

std::vector<std::uint8_t> SeededImage()
{
    // The same words as Seed writes, high byte first: 10 00 11 01 12 02 and so on, 256 bytes in
    // all. The formula must stay the same in both places.
    std::vector<std::uint8_t> image;
    for (int w = 0; w < 128; ++w) {
        const auto v = static_cast<std::uint16_t>(0x1000 + w * 0x0101);
        image.push_back(static_cast<std::uint8_t>(v >> 8));
        image.push_back(static_cast<std::uint8_t>(v));
    }
    return image;
}

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process number in the name keeps parallel test programs from using each other's files.
std::filesystem::path ScratchFile(const char* name)
{
    return std::filesystem::temp_directory_path() / ("korvo-testdlg-" + std::to_string(::getpid()) + "-" + name);
}

// ---------------------------------------------------------------------------------------
// The serial EEPROM

TEST(GpioEeprom, ReadsEachByteFromItsWordHighByteFirst)
{
    // The number of words also gives the expected time and command count of a case, so an empty
    // list means that the scanner is not addressed at all.
    struct Case {
        std::size_t start, count;
        std::vector<int> words; // read, in this order
    } cases[] = {
        {0, 4, {0, 1}},
        {1, 3, {0, 1}},    // the odd start takes the low byte of word 0 only
        {2, 1, {1}},       // a range that ends on a high byte takes no more
        {254, 2, {127}},
        {0, 0, {}},        // nothing
        {250, 7, {}},      // beyond the end: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        Seed(*rig.device);
        // The filler shows bytes that were not written: a request for three bytes must leave the
        // other five at EEh.
        std::vector<std::uint8_t> out(8, 0xEE);
        const long long start = rig.Now();
        // Taken after seeding, so that just the commands of ReadBytes are counted.
        const std::size_t before = rig.CommandCount();
        rig.OnClock([&] { CGpioEeprom(*rig.scanner).ReadBytes(c.start, c.count, out.data()); });
        const std::vector<std::uint8_t> image = SeededImage();
        std::vector<std::uint8_t> expected(8, 0xEE);
        // A refused range has to skip the copy, since 250 + 7 reaches one byte past the image. For
        // start 1 and count 3 the expected bytes are 00 11 01, then EEh.
        if (!c.words.empty())
            std::copy_n(image.begin() + static_cast<long>(c.start), c.count, expected.begin());
        EXPECT_EQ(out, expected);
        // Each word: chip select, 16 bits out, 16 bits in, chip select again, 10 ms a step.
        EXPECT_EQ(rig.Now() - start, static_cast<long long>(c.words.size()) * 660);
        // The 660 ms of a word are 66 pauses of 10 ms, during which 180 commands go out. Four
        // bytes from 0 are two words, hence 1320 ms and 360 commands.
        EXPECT_EQ(rig.CommandCount() - before, c.words.size() * 180);
    }
}

TEST(GpioEeprom, ChangesOnlyItsOwnLinesOfTheRegister)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    Seed(*rig.device);
    // Another line of the register is up: every write keeps it.
    rig.scanner->WriteMemoryLong(kGpio, 0x01000001);
    // The argument is a byte offset: 6 is word 3, which Seed set to 1303h.
    rig.OnClock([&] { EXPECT_EQ(CGpioEeprom(*rig.scanner).ReadWord(6), 0x1303); });
    // The mask leaves out bits 4 to 7, where the read may leave its own lines in another state;
    // all the other bits must be as they were set.
    EXPECT_EQ(rig.scanner->ReadMemoryLong(kGpio) & 0xFFFFFF0Fu, 0x01000001u);
}

// ---------------------------------------------------------------------------------------
// The dialog

TEST(TestDlg, ReadEepromTakesTheWholeImageOnTheDialogsThread)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    Seed(*rig.device);
    CTestDlg dlg;
    long long took = 0;
    rig.driver
        .Then([&] {
            const long long start = rig.Now();
            // The click does not return before the whole image is read, so the time taken around
            // it is the time of the read.
            rig.OnClock([&] { EXPECT_EQ(automation::Click("ReadEEPROM"), ""); });
            took = rig.Now() - start;
        })
        .Then([&] { EXPECT_EQ(automation::Click("Close"), ""); });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    // The image is still held by the dialog object after its window has closed.
    EXPECT_EQ(dlg.EepromImage(), SeededImage());
    EXPECT_EQ(took, 128 * 660); // about 84 s, all of it on the clock
}

TEST(TestDlg, ScannerUnpluggedDuringTheEepromReadIsShownAndKeepsWhatWasRead)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    Seed(*rig.device);
    // Unplugged in the middle of word 3 (180 commands a word).
    int gpioCommands = 0;
    // The 590th command lies in word 3: three words take 540, and 50 more go into the fourth. It
    // is counted before it is passed on, so it is the first one to fail.
    rig.onCommand = [&](const Sent& s) {
        if (s.address == kGpio && ++gpioCommands == 3 * 180 + 50)
            rig.device->Unplug();
    };
    CTestDlg dlg;
    // The error box opens inside this click, and the next step answers it there.
    rig.driver.Then([&] { rig.OnClock([&] { EXPECT_EQ(automation::Click("ReadEEPROM"), ""); }); })
        .Then([&] {
            ASSERT_NE(Box(), nullptr);
            EXPECT_EQ(Box()->Caption(), "");
            EXPECT_TRUE(Box()->TopMost());
            Expect(NoDeviceText())();
        })
        .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    // The image has its full size even when the read breaks off.
    ASSERT_EQ(dlg.EepromImage().size(), 256u);
    std::vector<std::uint8_t> expected = SeededImage();
    // Words 0 to 2 give the first six bytes. The word that was interrupted leaves nothing behind,
    // not even its high byte.
    std::fill(expected.begin() + 6, expected.end(), 0);
    EXPECT_EQ(dlg.EepromImage(), expected);
}

TEST(TestDlg, SaveEepromReadsInTheWaitWindowAndWritesTheImage)
{
    struct Case {
        const char* name;
        bool unplug;
    } cases[] = {{"whole read", false}, {"scanner unplugged part-way", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        Seed(*rig.device);
        const std::filesystem::path file = ScratchFile("eeprom.dat");
        // A file left by an earlier run would spoil the check that a broken read creates none.
        std::filesystem::remove(file);
        int gpioCommands = 0;
        if (c.unplug)
            rig.onCommand = [&](const Sent& s) {
                // This is the last command of the hundredth word, so the read breaks off with more
                // than a quarter of the image still to come.
                if (s.address == kGpio && ++gpioCommands == 100 * 180)
                    rig.device->Unplug();
            };
        // Queued before the click, because the file dialog takes its answer while the click is
        // being handled.
        rig.backend.QueueFileAnswer(file.string());
        CTestDlg dlg;
        rig.driver.Then([&] { EXPECT_EQ(automation::Click("SaveEEPROM"), ""); })
            .Then([&] {
                ASSERT_EQ(automation::Active()->Template().id, 158); // the wait window
                ui::CDialog* wait = automation::Active();
                // A whole read needs 84480 ms of virtual time, well inside this limit. The worker
                // has its own thread, so the step moves the clock in small settled steps instead
                // of using OnClock.
                EXPECT_TRUE(rig.PassUntil([&] { return wait->Ended(); }, Ms(400000)));
            });
        // The error box comes after the wait window has ended and thus needs a step of its own.
        if (c.unplug)
            rig.driver.Then(Expect(NoDeviceText()));
        rig.driver.Then([&] { dlg.EndDialog(ui::IDCANCEL); });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        if (c.unplug) {
            EXPECT_FALSE(std::filesystem::exists(file)); // half an image is not the EEPROM
        } else {
            const std::vector<std::uint8_t> image = SeededImage();
            EXPECT_EQ(ReadFile(file), std::string(image.begin(), image.end()));
        }
        std::filesystem::remove(file);
    }
}

// The copy lies in the scanner's memory and is written byte by byte, so an erase can stop
// part-way; the log then tells how far it got.
TEST(TestDlg, EraseEepromAsksOnceFillsTheCopyAndLogsIt)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    const std::uint32_t copy = CTestDlg::kEepromCopy;
    // 256 bytes with two more on either side, to show that the erase keeps to its range.
    CMsgBuffer around(260);
    rig.scanner->ReadMemory(copy - 2, around);
    CTestDlg dlg;
    const std::string question = "Fill the scanner's EEPROM copy at 30018DE8h with FFh?";
    std::size_t writesBefore = 0;
    rig.driver
        .Then([&] {
            // Counts writes to the first byte of the copy; an erase that starts at all would raise
            // it.
            writesBefore = rig.Count(kWriteMemory, copy);
            EXPECT_EQ(automation::Click("EraseEEPROM"), "");
        })
        .Then(Expect(question, ui::IDNO))
        .Then([&] {
            EXPECT_EQ(rig.Count(kWriteMemory, copy), writesBefore); // declined: nothing written
            EXPECT_EQ(automation::Click("EraseEEPROM"), "");
        })
        .Then(Expect(question, ui::IDYES))
        .Then([&] {
            // Asked once: the second erase goes at once, and fails at its tenth byte.
            rig.device->FailCommandNumber(10, vscanner::sense::kInvalidCdbField);
            // The failure is set up just before the click, since it counts commands from there.
            // The error box opens inside this click.
            EXPECT_EQ(automation::Click("EraseEEPROM"), "");
        })
        .Then([&] {
            ASSERT_NE(Box(), nullptr);
            EXPECT_EQ(Box()->Caption(), "");
            EXPECT_EQ(automation::Answer(ui::IDOK), "");
        })
        .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    CMsgBuffer after(260);
    rig.scanner->ReadMemory(copy - 2, after);
    for (std::size_t i = 0; i < 260; ++i) {
        // The buffer starts two bytes before the copy, so its bytes are at index 2 to 257. The
        // broken second erase changes nothing here, as it wrote FFh over FFh.
        const bool inside = i >= 2 && i < 258;
        EXPECT_EQ(after.GetByte(i), inside ? 0xFF : around.GetByte(i)) << i;
    }
    // One command a byte.
    std::size_t bytes = 0;
    // The record is made before the device answers, so the refused tenth write counts too: 256
    // from the first erase and 10 from the second.
    for (const Sent& s : rig.Commands())
        bytes += s.opcode == kWriteMemory && s.address >= copy && s.address < copy + 256 && s.length == 1;
    EXPECT_EQ(bytes, 256u + 10u);
    const std::string log = rig.Log();
    // The second line says 9 because the byte that failed is not counted as written.
    EXPECT_NE(log.find("EraseEEPROM: 256 of 256 bytes from 30018DE8h written with FFh, last read none"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("EraseEEPROM: 9 of 256 bytes from 30018DE8h written with FFh"), std::string::npos) << log;
}

TEST(TestDlg, FactoryScaleTypedValues)
{
    // There are three outcomes: text that is no number from 0 to 65535 is refused as typed, a
    // number outside 31784 to 33752 is refused with that range, and the rest is written after a
    // question. The values sit on both sides of each limit.
    struct Case {
        const char* typed;
        const char* message; // empty: asked, then written
        bool written;
    } cases[] = {
        {"", "\"\": The factory scale must be a number from 0 to 65535. Nothing was set.", false},
        {"123456789012345678901234567890", "\"123456789012345678901234567890\": The factory scale must be a number "
                                           "from 0 to 65535. Nothing was set.", false},
        {"32x00", "\"32x00\": The factory scale must be a number from 0 to 65535. Nothing was set.", false},
        {"65536", "\"65536\": The factory scale must be a number from 0 to 65535. Nothing was set.", false},
        {"-1", "\"-1\": The factory scale must be a number from 0 to 65535. Nothing was set.", false},
        {"31783", "Didn't set 31783. You Can Set from 31784 to 33752.", false},
        {"33753", "Didn't set 33753. You Can Set from 31784 to 33752.", false},
        {"31784", "", true},
        {" 33752 ", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        // A known value inside the permitted range, so a refused case can be seen to leave it
        // alone.
        rig.scanner->SetFactoryScale(32000);
        const std::string before = "32000";
        CTestDlg dlg;
        std::size_t commands = 0;
        rig.driver.Then([&] {
            commands = rig.CommandCount();
            EXPECT_EQ(automation::Type("1313", c.typed), "");
            EXPECT_EQ(automation::Click("1311"), "");
        });
        // The messages about unusable text begin with the quoted text, while the range message
        // begins with a word. This tells the two refusals apart.
        const bool typedRefusal = std::string(c.message).rfind("\"", 0) == 0;
        if (c.written)
            rig.driver.Then([&] {
                ASSERT_NE(Box(), nullptr);
                EXPECT_EQ(Box()->Caption(), ui::ApplicationName());
                EXPECT_EQ(automation::Answer(ui::IDYES), "");
            });
        else
            rig.driver.Then(Expect(c.message));
        rig.driver.Then([&] {
            // After a refusal by range the field no longer holds the typed number: 31783 is
            // replaced by the 32000 still in the scanner. Unusable text stays.
            if (typedRefusal) {
                EXPECT_EQ(rig.CommandCount(), commands) << "nothing is sent";
                EXPECT_EQ(dlg.GetDlgItemText(1313), c.typed); // kept for correcting
            } else {
                // The field shows what the scanner holds now.
                EXPECT_EQ(dlg.GetDlgItemText(1313), std::to_string(rig.scanner->GetFactoryScale()));
            }
            dlg.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        const std::uint16_t now = rig.scanner->GetFactoryScale();
        if (c.written) {
            // Drops a leading blank and keeps five digits, so " 33752 " is compared as "33752".
            EXPECT_EQ(std::to_string(now), std::string(c.typed).substr(c.typed[0] == ' ' ? 1 : 0, 5));
            const std::string line =
                "Factory scale written: command FFh 44h, value " + std::to_string(now) + ", last read none";
            EXPECT_NE(rig.Log().find(line), std::string::npos);
        } else {
            EXPECT_EQ(std::to_string(now), before);
        }
    }
}

// Shows how the confirmation and the log depend on what this dialog did before: a No is asked
// again, a Yes holds for later writes.
TEST(TestDlg, FactoryScaleIsConfirmedOnceAndLogsTheValueLastRead)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    rig.scanner->SetFactoryScale(32000);
    CTestDlg dlg;
    rig.driver
        .Then([&] {
            EXPECT_EQ(automation::Type("1313", "32100"), "");
            EXPECT_EQ(automation::Click("1311"), "");
        })
        .Then(Expect("Write the factory scale 32100 into the scanner?", ui::IDNO))
        .Then([&] {
            // The typed value is still in the field after the No, so the second click asks about
            // the same number.
            EXPECT_EQ(rig.scanner->GetFactoryScale(), 32000);
            EXPECT_EQ(automation::Click("1311"), "");
        })
        .Then(Expect("Write the factory scale 32100 into the scanner?", ui::IDYES))
        .Then([&] {
            EXPECT_EQ(dlg.GetDlgItemText(1313), "32100");
            EXPECT_EQ(automation::Type("1313", "32200"), "");
            // No box opens, so the field can be checked and the dialog closed within the same
            // step.
            EXPECT_EQ(automation::Click("1311"), ""); // not asked again
            EXPECT_EQ(dlg.GetDlgItemText(1313), "32200");
            dlg.EndDialog(ui::IDCANCEL);
        });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    EXPECT_EQ(rig.scanner->GetFactoryScale(), 32200);
    const std::string log = rig.Log();
    // The rig set and read the scale itself, but the dialog had not, hence "none". After this
    // write the dialog reads the scale back for its field, which is why the next line names 32100.
    EXPECT_NE(log.find("Factory scale written: command FFh 44h, value 32100, last read none"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Factory scale written: command FFh 44h, value 32200, last read 32100"), std::string::npos)
        << log;
}

// The adjustment feeds a sheet and works out a scale of its own, so the test asks for a changed
// value rather than a particular one.
TEST(TestDlg, AdjustRunsTheScaleRateAdjustmentAndShowsTheNewScale)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    rig.scanner->SetFactoryScale(0x8250);
    // The adjustment needs its own kind of sheet on the tray before the click.
    rig.device->AddSheet(vscanner::Sheet::ScaleRate());
    CTestDlg dlg;
    rig.driver
        .Then([&] { rig.OnClock([&] { EXPECT_EQ(automation::Click("Adjust"), ""); }); })
        .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    EXPECT_EQ(rig.device->SheetsOnTray(), 0); // the sheet went through
    const std::uint16_t now = rig.scanner->GetFactoryScale();
    EXPECT_NE(now, 0x8250);
    // The field had not been filled by the test; the number in it comes from the adjustment's
    // result.
    EXPECT_EQ(dlg.GetDlgItemText(1313), std::to_string(now));
}

TEST(TestDlg, AdjustWithoutASheetShowsTheErrorAndKeepsTheScale)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    rig.scanner->SetFactoryScale(0x8250);
    // An empty tray makes the adjustment fail, and its error box opens inside the click below.
    rig.device->SetSheetsOnTray(0);
    CTestDlg dlg;
    rig.driver.Then([&] { rig.OnClock([&] { EXPECT_EQ(automation::Click("Adjust"), ""); }); })
        .Then([&] {
            ASSERT_NE(Box(), nullptr);
            EXPECT_EQ(Box()->Caption(), "");
            EXPECT_EQ(automation::Answer(ui::IDOK), "");
        })
        .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    EXPECT_EQ(rig.scanner->GetFactoryScale(), 0x8250);
    // The field is not refreshed after a failure, so it is as empty as when the dialog opened.
    EXPECT_EQ(dlg.GetDlgItemText(1313), "");
}

TEST(TestDlg, SerialNumberGetAndConfirmedSet)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    const std::string held = rig.device->Config().serialNumber;
    // The page as it was, both to show that a No writes nothing and to build the expected page at
    // the end.
    const std::vector<std::uint8_t> pageBefore = rig.device->ServicePage(0);
    CTestDlg dlg;
    rig.driver
        .Then([&] {
            EXPECT_EQ(dlg.GetDlgItemText(1320), held); // loaded as the dialog opens
            // Twenty characters are typed, but the question and the write take the first 15. The
            // field itself is not shortened.
            EXPECT_EQ(automation::Type("1320", "ABCDEFGHIJKLMNOPQRST"), "");
            EXPECT_EQ(automation::Click("1321"), "");
        })
        .Then(Expect("Write the serial number \"ABCDEFGHIJKLMNO\" into the scanner?", ui::IDNO))
        .Then([&] {
            EXPECT_EQ(rig.device->ServicePage(0), pageBefore);
            EXPECT_EQ(automation::Click("1321"), "");
        })
        .Then(Expect("Write the serial number \"ABCDEFGHIJKLMNO\" into the scanner?", ui::IDYES))
        .Then([&] {
            EXPECT_EQ(dlg.GetDlgItemText(1320), "ABCDEFGHIJKLMNOPQRST"); // not read again
            // Put there so that the text shown after "Get" must come from the scanner.
            EXPECT_EQ(automation::Type("1320", "x"), "");
            EXPECT_EQ(automation::Click("Get"), "");
            EXPECT_EQ(dlg.GetDlgItemText(1320), "ABCDEFGHIJKLMNO");
            // A failed read leaves the field as it was, without a box.
            EXPECT_EQ(automation::Type("1320", "typed"), "");
            // Fails the next command, which is the one "Get" sends.
            rig.device->FailCommandNumber(1, vscanner::sense::kInvalidCdbField);
            EXPECT_EQ(automation::Click("Get"), "");
            EXPECT_EQ(dlg.GetDlgItemText(1320), "typed");
            dlg.EndDialog(ui::IDCANCEL);
        });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    std::vector<std::uint8_t> expected = pageBefore;
    const std::string stored = "ABCDEFGHIJKLMNO";
    // The serial number occupies 16 bytes. All are cleared before the 15 characters go in, so the
    // last byte stays zero.
    std::fill_n(expected.begin() + CServiceData::kSerialNumber, 16, 0);
    std::copy(stored.begin(), stored.end(), expected.begin() + CServiceData::kSerialNumber);
    // Comparing the whole page also shows that its other bytes were written back unchanged.
    EXPECT_EQ(rig.device->ServicePage(0), expected);
    // The last value read is the one loaded when the dialog opened, since "Get" was pressed only
    // after this write.
    EXPECT_NE(rig.Log().find("Serial number written: service page offset 108, value \"ABCDEFGHIJKLMNO\", last read \"" +
                             held + "\""),
              std::string::npos);
}

TEST(TestDlg, ReadBufferTypedValues)
{
    // An empty caption stands for the application's name, which the refusals carry; a finished run
    // puts its sizes into the caption. The time shown is the sum over the reads: three reads of 7
    // ms give 21. The largest time that is displayed is 2147483647 ms, and one more gives "Cannot
    // display".
    struct Case {
        const char* bytes;
        const char* reads;
        std::string message;
        std::string caption;
        std::size_t readCommands;
        Ms eachRead{0}; // how long the scanner takes for one read
    } cases[] = {
        {"4096", "3", "0 [msec]", "ReadBuffer 4096[Bytes] x 3", 3},
        {"4096", "3", "21 [msec]", "ReadBuffer 4096[Bytes] x 3", 3, Ms(7)},
        {"16", "1", "2147483647 [msec]", "ReadBuffer 16[Bytes] x 1", 1, Ms(2147483647)},
        {"16", "1", "Cannot display", "ReadBuffer 16[Bytes] x 1", 1, Ms(2147483648LL)},
        {"4096", "0", "0 [msec]", "ReadBuffer 4096[Bytes] x 0", 0},
        {"2097152", "1", "0 [msec]", "ReadBuffer 2097152[Bytes] x 1", 1},
        {"", "3", "\"\": Bytes must be a number from 0 to 2097152. Nothing was read.", "", 0},
        {"2097153", "3", "\"2097153\": Bytes must be a number from 0 to 2097152. Nothing was read.", "", 0},
        {"99999999999999999999999", "3",
         "\"99999999999999999999999\": Bytes must be a number from 0 to 2097152. Nothing was read.", "", 0},
        {"4k", "3", "\"4k\": Bytes must be a number from 0 to 2097152. Nothing was read.", "", 0},
        {"-4", "3", "\"-4\": Bytes must be a number from 0 to 2097152. Nothing was read.", "", 0},
        {"4096", "", "\"\": The number of reads must be a number from 0 to 10000. Nothing was read.", "", 0},
        {"4096", "10001", "\"10001\": The number of reads must be a number from 0 to 10000. Nothing was read.", "", 0},
        {"4096", "-1", "\"-1\": The number of reads must be a number from 0 to 10000. Nothing was read.", "", 0},
        {"4096", "three", "\"three\": The number of reads must be a number from 0 to 10000. Nothing was read.", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " x " + c.reads);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        // Sleeping here delays the command on its way to the device, so the dialog measures it as
        // the scanner's time. Without a delay no virtual time passes and the result is 0.
        rig.onCommand = [&](const Sent& s) {
            if (s.opcode == kReadMemory && s.address == CTestDlg::kReadBufferAddress && c.eachRead.count() > 0)
                platform::GetClock().SleepFor(c.eachRead);
        };
        CTestDlg dlg;
        rig.driver
            .Then([&] {
                // The two controls carry the same upper limits as the refusal messages, yet typed
                // text can exceed them and is checked again on the click.
                EXPECT_EQ(dlg.Item(1162).Max(), 2097152);
                EXPECT_EQ(dlg.Item(1164).Max(), 10000);
                EXPECT_EQ(automation::Type("1161", c.bytes), "");
                EXPECT_EQ(automation::Type("1163", c.reads), "");
                // The result box opens inside this click, while the pump keeps the clock moving
                // for the delayed reads.
                rig.OnClock([&] { EXPECT_EQ(automation::Click("ReadBuffer"), ""); });
            })
            .Then([&] {
                ASSERT_NE(Box(), nullptr);
                EXPECT_EQ(Box()->Caption(), c.caption.empty() ? ui::ApplicationName() : c.caption);
                Expect(c.message)();
            })
            .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        std::size_t reads = 0;
        // Picks out the reads at the buffer's address; the dialog may send other commands that do
        // not belong to the measurement.
        for (const Sent& s : rig.Commands())
            if (s.opcode == kReadMemory && s.address == CTestDlg::kReadBufferAddress) {
                ++reads;
                // Each read asks for the full typed size. The largest, 2097152 or 200000h, still
                // fits the three length bytes.
                EXPECT_EQ(std::to_string(s.length), c.bytes);
            }
        // Zero both for a refused entry and for a run of zero reads, which is valid and reports 0
        // ms.
        EXPECT_EQ(reads, c.readCommands);
    }
}

TEST(TestDlg, TestUnitReadyAndInquiryShowTheAnswerOrTheError)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    CMsgBuffer inquiry(36);
    rig.scanner->Inquiry(inquiry, 36);
    // The first 8 of the 36 bytes are no text; the other 28 are what the dialog shows.
    const std::string identity(reinterpret_cast<const char*>(inquiry.GetData()) + 8, 28);
    CTestDlg dlg;
    rig.driver
        .Then([&] {
            EXPECT_EQ(automation::Click("TestUnitReady"), "");
            EXPECT_EQ(dlg.GetDlgItemText(1088), "OK");
            EXPECT_EQ(automation::Click("Inquiry"), "");
            EXPECT_EQ(dlg.GetDlgItemText(1089), identity);
            // Fails a single TestUnitReady. The field still says "OK" from the click before, which
            // makes the clearing visible.
            rig.device->FailOpcode(0x00, -1, vscanner::sense::kCoverOpen, 1);
            EXPECT_EQ(automation::Click("TestUnitReady"), "");
        })
        .Then([&] {
            // The old result is gone while the error box is still open, so it cannot be taken for
            // the new answer.
            EXPECT_EQ(dlg.GetDlgItemText(1088), "");
            EXPECT_EQ(automation::Answer(ui::IDOK), "");
        })
        .Then([&] {
            rig.device->Unplug();
            EXPECT_EQ(automation::Click("Inquiry"), "");
        })
        .Then([&] {
            EXPECT_EQ(dlg.GetDlgItemText(1089), "");
            ASSERT_NE(Box(), nullptr);
            // Built for Inquiry and not with NoDeviceText(), because the message names the command
            // that failed.
            EXPECT_EQ(Box()->Text(), CCmdError(LinkFault::NoDevice, "Inquiry").GetMessageText());
            EXPECT_EQ(automation::Answer(ui::IDOK), "");
        })
        .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    EXPECT_EQ(identity.substr(0, 8), "NORVANE ");
}

// These two buttons wait four seconds by themselves and reconnect without asking.
TEST(TestDlg, RestartsWithAPauseReconnectInTheirMode)
{
    struct Case {
        const char* button;
        bool boot;
    } cases[] = {{"&Reselect 4[sec]", false}, {"&Boot 4[sec]", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        CTestDlg dlg;
        long long took = 0;
        rig.driver
            .Then([&] {
                const long long start = rig.Now();
                // The pause is slept through on the dialog's thread, inside the click, so the
                // clock has to run on by itself.
                rig.OnClock([&] { EXPECT_EQ(automation::Click(c.button), ""); });
                took = rig.Now() - start;
            })
            .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        // Exactly the pause: neither the reset nor the reconnection adds virtual time.
        EXPECT_EQ(took, 4000);
        EXPECT_TRUE(rig.scanner->GetStillImageTransport().IsOpen());
        // The scanner object's idea of the mode and the device's real mode are checked separately,
        // as they could drift apart.
        EXPECT_EQ(rig.scanner->IsBootMode(), c.boot);
        EXPECT_EQ(rig.device->Mode() == vscanner::FirmwareMode::Boot, c.boot);
        rig.scanner->TestUnitReady();
    }
}

// Here the pause is a message box: the link is closed before it opens and opened again once it is
// answered.
TEST(TestDlg, RestartsThatWaitForTheUser)
{
    struct Case {
        const char* button;
        const char* text;
        bool boot;
    } cases[] = {{"R&eselect", "reset", false}, {"B&oot", "boot", true}, {"Unload", "Unloaded", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        CTestDlg dlg;
        rig.driver.Then([&] { EXPECT_EQ(automation::Click(c.button), ""); })
            .Then([&] {
                ASSERT_NE(Box(), nullptr);
                EXPECT_EQ(Box()->Caption(), ui::ApplicationName());
                EXPECT_FALSE(rig.scanner->GetStillImageTransport().IsOpen());
                // Time must pass while the box is up, or the device would not have finished
                // restarting when the answer starts the reconnection.
                rig.Pass(Ms(5000)); // the user waits for the scanner
                Expect(c.text)();
            })
            .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        // Checked after the dialog has closed; the reconnection happened between the answer and
        // the next step.
        EXPECT_TRUE(rig.scanner->GetStillImageTransport().IsOpen());
        EXPECT_EQ(rig.scanner->IsBootMode(), c.boot);
    }
}

TEST(TestDlg, ARestartAfterWhichTheScannerStaysAwaySaysSo)
{
    struct Case {
        const char* button;
        const char* prompt; // nullptr: none
    } cases[] = {{"&Reselect 4[sec]", nullptr}, {"R&eselect", "reset"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        // The device accepts the reset but does not return, so the reconnection fails and not the
        // command.
        rig.device->SetNoReturnAfterReset(true);
        CTestDlg dlg;
        // The click stays open across one or two boxes. With a prompt, the prompt is answered
        // first and the message about the missing scanner follows; without one, that message comes
        // directly.
        rig.driver.Then([&] { rig.OnClock([&] { EXPECT_EQ(automation::Click(c.button), ""); }); });
        if (c.prompt)
            rig.driver.Then(Expect(c.prompt));
        rig.driver.Then(Expect(NotBack())).Then([&] { dlg.EndDialog(ui::IDCANCEL); });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        // A failed reconnection leaves the link closed, and the dialog can still be closed
        // normally.
        EXPECT_FALSE(rig.scanner->GetStillImageTransport().IsOpen());
    }
}

TEST(TestDlg, AFailedResetIsShownAndLeavesTheScannerConnected)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    // Set without a count, so both kinds of reset in this test are refused.
    rig.device->FailOpcode(0xFF, 0xC7, vscanner::sense::kInvalidCdbField);
    CTestDlg dlg;
    rig.driver.Then([&] { EXPECT_EQ(automation::Click("R&eselect"), ""); })
        .Then([&] {
            // The error takes the place of the prompt that "R&eselect" shows after a reset that
            // worked.
            ASSERT_NE(Box(), nullptr);
            EXPECT_EQ(Box()->Caption(), "");
            EXPECT_EQ(automation::Answer(ui::IDOK), "");
        })
        .Then([&] { EXPECT_EQ(automation::Click("&Reselect 4[sec]"), ""); })
        .Then([&] {
            ASSERT_NE(Box(), nullptr);
            EXPECT_EQ(Box()->Caption(), "");
            EXPECT_EQ(automation::Answer(ui::IDOK), "");
        })
        .Then([&] { dlg.EndDialog(ui::IDCANCEL); });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    // The link is still open because the reset was refused.
    EXPECT_TRUE(rig.scanner->GetStillImageTransport().IsOpen());
}

TEST(TestDlg, ResetAndProbeWaitsForTheScannerToComeBack)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    CTestDlg dlg;
    rig.driver.Then([&] { EXPECT_EQ(automation::Click("Reset and probe"), ""); })
        .Then([&] {
            // The probe waits in a window of its own rather than for a fixed time, and this step
            // runs inside that window.
            ASSERT_EQ(automation::Active()->Template().id, CWaitDeviceArrival::kTemplateId);
            EXPECT_FALSE(rig.scanner->GetStillImageTransport().IsOpen());
            // Twelve virtual seconds, enough for the scanner to return and for the window to
            // notice it and close by itself.
            rig.Pass(Ms(12000));
        })
        .Then([&] {
            EXPECT_EQ(automation::Active(), &dlg);
            EXPECT_TRUE(rig.scanner->GetStillImageTransport().IsOpen());
            dlg.EndDialog(ui::IDCANCEL);
        });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    rig.scanner->TestUnitReady();
}

// The restart runs in a wait window while the number of attempts left is shown in the dialog
// behind it.
TEST(TestDlg, RestartTestCountsItsAttemptsDown)
{
    // The counts are the numbers seen in order, without repeats. Success on the first attempt
    // shows just 9; an attempt that fails in either way goes on until 0.
    struct Case {
        const char* name;
        bool stayAway;
        bool inquiryFails;
        std::vector<std::string> counts;
    } cases[] = {
        {"back at once", false, false, {"9"}},
        {"never back", true, false, {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
        {"back but failing", false, true, {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        rig.device->SetNoReturnAfterReset(c.stayAway);
        CTestDlg dlg;
        std::vector<std::string> counts;
        rig.driver.Then([&] { EXPECT_EQ(automation::Click("&Test"), ""); })
            .Then([&] {
                ASSERT_EQ(automation::Active()->Template().id, 158);
                EXPECT_EQ(automation::Active()->GetDlgItemText(1134), "Wait...");
                // Set once the wait window is open, so the failure affects the attempts and not
                // the reset that came before.
                if (c.inquiryFails)
                    rig.device->FailOpcode(0x12, -1, vscanner::sense::kCoverOpen);
                ui::CDialog* wait = automation::Active();
                // The worker may not have started yet. Time moves only after it sleeps on the
                // clock, so that its first pause is counted in full.
                rig.Settle(Ms(1000));
                // Covers the pause before the first attempt.
                rig.Pass(Ms(6000));
                // One look a second, just after each attempt has begun.
                for (int i = 0; i < 10; ++i) {
                    rig.Settle(Ms(1000));
                    // One millisecond here and 999 below make a full second, so each look comes
                    // just after the second has turned.
                    rig.Pass(Ms(1));
                    const std::string n = dlg.GetDlgItemText(1138);
                    // An unchanged number is not recorded again, so a look that finds the same
                    // attempt does not disturb the list.
                    if (counts.empty() || counts.back() != n)
                        counts.push_back(n);
                    if (wait->Ended())
                        break;
                    rig.Pass(Ms(999));
                }
                // The last attempt may still be running when the looks are over.
                EXPECT_TRUE(rig.PassUntil([&] { return wait->Ended(); }, Ms(60000)));
            });
        // The message comes after the wait window has gone, and says either that the scanner is
        // not back or what went wrong last.
        if (c.stayAway)
            rig.driver.Then(Expect(NotBack()));
        if (c.inquiryFails)
            rig.driver.Then([&] {
                ASSERT_NE(Box(), nullptr);
                EXPECT_EQ(Box()->Caption(), "");
                EXPECT_EQ(automation::Answer(ui::IDOK), "");
            });
        rig.driver.Then([&] {
            EXPECT_EQ(automation::Active(), &dlg);
            dlg.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_EQ(rig.driver.Left(), 0u);
        EXPECT_EQ(counts, c.counts);
        // A scanner that is back but refuses Inquiry stays connected; the link is closed only when
        // it never returned.
        EXPECT_EQ(rig.scanner->GetStillImageTransport().IsOpen(), !c.stayAway);
    }
}

// The flag belongs to the class and not to a dialog, so its value depends on what ran earlier. The
// test therefore compares with the value it found.
TEST(TestDlg, BlinkFlagOutlivesTheDialogAndIgnoresFailures)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    const bool start = CTestDlg::BlinkFlag();
    {
        CTestDlg dlg;
        rig.driver.Then([&] {
            EXPECT_EQ(automation::Click("Blink Power LED"), "");
            EXPECT_EQ(rig.device->PowerLedBlinking(), !start);
            dlg.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
    }
    // A second dialog object: the flag it sees was left by the one already destroyed.
    CTestDlg again;
    rig.driver.Then([&] {
        EXPECT_EQ(CTestDlg::BlinkFlag(), !start);
        EXPECT_EQ(automation::Click("Blink Power LED"), "");
        EXPECT_EQ(rig.device->PowerLedBlinking(), start);
        // Refuses the blink command once, so that the flag and the lamp part ways.
        rig.device->FailOpcode(0x2A, 0x84, vscanner::sense::kCoverOpen, 1);
        EXPECT_EQ(automation::Click("Blink Power LED"), ""); // no box
        EXPECT_EQ(automation::Active(), &again);
        // The flag turns even though the command failed. Starting from false it goes true, false,
        // true, while the lamp stays off after the refused third click.
        EXPECT_EQ(CTestDlg::BlinkFlag(), !start);
        EXPECT_EQ(rig.device->PowerLedBlinking(), start);
        again.EndDialog(ui::IDCANCEL);
    });
    again.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    // Left as it was found, for the tests after this one.
    if (CTestDlg::BlinkFlag() != start) {
        CTestDlg reset;
        rig.driver.Then([&] {
            automation::Click("Blink Power LED");
            reset.EndDialog(ui::IDCANCEL);
        });
        reset.DoModal();
    }
}

TEST(TestDlg, WaveformIsSavedUnlessTheBootProgramRuns)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    std::vector<std::uint8_t> wave(1024);
    // Fetched directly first, so the saved file can be compared with the scanner's own answer.
    rig.scanner->VendorRead(0x80, 0xFF, wave.data(), 1024);
    const std::filesystem::path file = ScratchFile("wave.dat");
    // An older, longer file is replaced whole.
    std::ofstream(file, std::ios::binary) << std::string(3000, 'x');
    // A single answer for two clicks; the second click must not get as far as asking for a file.
    rig.backend.QueueFileAnswer(file.string());
    CTestDlg dlg;
    std::size_t commands = 0;
    rig.driver.Then([&] {
        EXPECT_EQ(automation::Click("DFD &Wave"), "");
        EXPECT_EQ(ReadFile(file), std::string(wave.begin(), wave.end()));
        // Changes the scanner object's mode without restarting the device, which is enough for the
        // dialog to hold back.
        rig.scanner->SetBootMode(true);
        commands = rig.CommandCount();
        EXPECT_EQ(automation::Click("DFD &Wave"), ""); // no file dialog: none is queued
        // The click did nothing at all: no command went out.
        EXPECT_EQ(rig.CommandCount(), commands);
        dlg.EndDialog(ui::IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
    EXPECT_TRUE(ui::CWindowManager::Get().Failures().empty());
    std::filesystem::remove(file);
}

TEST(TestDlg, RegistDataShowsSignedValuesAndWritesNothing)
{
    TestRig rig;
    ASSERT_TRUE(rig.connected);
    // FFFFh is the 16-bit pattern of -1, so the field shows whether the value is treated as
    // signed.
    rig.scanner->SetRegistData(0, 0xFFFF, 25);
    CTestDlg dlg;
    std::size_t commands = 0;
    rig.driver.Then([&] { EXPECT_EQ(automation::Click("Regist Data"), ""); })
        .Then([&] {
            ASSERT_EQ(automation::Active()->Template().id, CRegistDataDlg::kTemplateId);
            EXPECT_EQ(automation::Active()->GetDlgItemText(1275), "-1");
            EXPECT_EQ(automation::Active()->GetDlgItemText(1167), "25");
            EXPECT_FALSE(automation::Active()->Item(CRegistDataDlg::IDC_SET).Enabled());
            // Taken after the window has loaded its values, so the reads needed for showing them
            // are not counted against it.
            commands = rig.CommandCount();
            EXPECT_EQ(automation::Click("&Close"), "");
        })
        .Then([&] {
            EXPECT_EQ(automation::Active(), &dlg);
            EXPECT_EQ(rig.CommandCount(), commands);
            EXPECT_EQ(automation::Click("TempDescirptorID"), "");
        })
        .Then([&] {
            ASSERT_EQ(automation::Active()->Template().id, CTempDescriptorIDDlg::kTemplateId);
            EXPECT_EQ(automation::Active()->GetDlgItemText(1166), "");
            EXPECT_EQ(automation::Type("1166", "ABCDEFGHIJ"), "");
            // Ten characters are typed and the field keeps the first eight.
            EXPECT_EQ(automation::Active()->GetDlgItemText(1166), "ABCDEFGH");
            EXPECT_EQ(automation::Click("OK"), "");
        })
        .Then([&] {
            EXPECT_EQ(automation::Active(), &dlg);
            // Compared with the count taken in the first window: closing that one and confirming
            // this one with OK both sent nothing.
            EXPECT_EQ(rig.CommandCount(), commands); // nothing reaches the scanner
            dlg.EndDialog(ui::IDCANCEL);
        });
    dlg.DoModal();
    EXPECT_EQ(rig.driver.Left(), 0u);
}

// None of these steps ends the dialog directly; DoModal returns only if the button or key itself
// closes it.
TEST(TestDlg, CloseEnterAndEscapeCloseIt)
{
    struct Case {
        const char* name;
        std::function<std::string()> act;
    } cases[] = {
        {"Close", [] { return automation::Click("Close"); }},
        {"Enter", [] { return automation::PressKey(ui::Key::Enter, "1313"); }},
        {"Escape", [] { return automation::PressKey(ui::Key::Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRig rig;
        ASSERT_TRUE(rig.connected);
        CTestDlg dlg;
        rig.driver.Then([&] { EXPECT_EQ(c.act(), ""); });
        dlg.DoModal();
        EXPECT_TRUE(dlg.Ended());
        EXPECT_EQ(rig.driver.Left(), 0u);
    }
}

} // namespace
