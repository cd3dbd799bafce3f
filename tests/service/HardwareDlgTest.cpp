/*
 * Drives the Hardware dialog without a screen against a virtual scanner and checks what it shows,
 * sends, logs and remembers. A test builds a MemoryRig, queues its steps through RunHardware, and
 * DoModal then runs them one after another inside the open dialog. A click that opens a message
 * box does not return until the box is answered, and the answer is the next queued step, so such a
 * click has to be the last action of its step. Results are checked from several sides: the fields,
 * the recorded commands, and the device's memory read past the dialog.
 */
#include "MemoryRig.h"

#include "service/HardwareDlg.h"
#include "vscanner/SenseData.h"

#include <gtest/gtest.h>

using namespace servicetest;
namespace automation = ui::automation;

namespace {

// Runs the hardware dialog with the steps; `end` is the button that closes it.
int RunHardware(MemoryRig& rig, std::vector<std::function<void()>> steps, const char* end = "&Close")
{
    // A new dialog for each run: the remembered confirmation and the value fields start afresh,
    // while the rig's scanner and profile carry over from run to run.
    CHardwareDlg dlg;
    for (auto& s : steps)
        rig.driver.Then(std::move(s));
    // Queued after the caller's steps, so it has to find the Hardware dialog on top again; a box
    // left open by the last step would make this click fail.
    rig.driver.Then([end] { EXPECT_EQ(automation::Click(end), ""); });
    const int result = dlg.DoModal();
    // Steps left over mean that the dialog closed before the script was through, and their checks
    // never ran.
    EXPECT_EQ(rig.driver.Left(), 0u);
    for (const auto& f : ui::CWindowManager::Get().Failures())
        ADD_FAILURE() << f;
    return result;
}

// The automation calls take a control's number as decimal text, in the same argument that also
// accepts a button's caption.
std::string Id(int id) { return std::to_string(id); }

// Rows by width: the byte row, the second word row, the fourth long row.
const CHardwareDlg::Row& ByteRow() { return CHardwareDlg::kRows[0]; }
// These pick rows by their position in kRows, so reordering that table would hand the tests a row
// of another width.
const CHardwareDlg::Row& WordRow() { return CHardwareDlg::kRows[2]; }
const CHardwareDlg::Row& LongRow() { return CHardwareDlg::kRows[8]; }

} // namespace

// Reads come before writes here because each log line must name the value its own row read last,
// such as 05h before A5h.
TEST(HardwareDlg, ReadsAndWritesAByteAWordAndALongInTheScannersMemory)
{
    MemoryRig rig;
    // Numbers lie high byte first: 12 34 at 1004h reads as 1234. The zero bytes after the byte and
    // the word would reveal a write that is too wide.
    rig.DeviceWrite(0x1000, {0x05, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0xCA, 0xFE, 0xBA, 0xBE});
    RunHardware(rig, {[&] {
        EXPECT_EQ(automation::Type(Id(ByteRow().address), "1000"), "");
        EXPECT_EQ(automation::Type(Id(WordRow().address), "1004"), "");
        EXPECT_EQ(automation::Type(Id(LongRow().address), "1008"), "");
        for (const auto* row : {&ByteRow(), &WordRow(), &LongRow()})
            EXPECT_EQ(automation::Click(Id(row->read)), "");
        // The shown text is padded to the row's width, so the byte 5 appears as two digits.
        EXPECT_EQ(rig.Shown(ByteRow().value), "05");
        EXPECT_EQ(rig.Shown(WordRow().value), "1234");
        EXPECT_EQ(rig.Shown(LongRow().value), "CAFEBABE");

        // Lower case is accepted; the question and the log show the same value as A5h.
        EXPECT_EQ(automation::Type(Id(ByteRow().value), "a5"), "");
        EXPECT_EQ(automation::Click(Id(ByteRow().write)), "");
    },
    // Writing asks once in this dialog.
    [] { EXPECT_NE(MemoryRig::AnswerBox(ui::IDYES).find("Write A5h at address 00001000h?"), std::string::npos); },
    [&] {
        // The Yes of the step before covers the whole dialog, so the word and the long can both be
        // written within this one step.
        EXPECT_EQ(automation::Type(Id(WordRow().value), "BEEF"), "");
        EXPECT_EQ(automation::Click(Id(WordRow().write)), "");
        EXPECT_EQ(automation::Type(Id(LongRow().value), "1"), "");
        EXPECT_EQ(automation::Click(Id(LongRow().write)), "");
        // The caption of the topmost dialog shows that neither write has opened a box.
        EXPECT_EQ(MemoryRig::ActiveCaption(), "Hardware");
        // The value fields are left as typed.
        EXPECT_EQ(rig.Shown(LongRow().value), "1");
    }});
    // The long typed as 1 fills all four bytes, 00 00 00 01, and the gaps at 1001h to 1003h and
    // 1006h to 1007h keep their zeros.
    EXPECT_EQ(rig.DeviceRead(0x1000, 12), (Bytes{0xA5, 0, 0, 0, 0xBE, 0xEF, 0, 0, 0x00, 0x00, 0x00, 0x01}));
    // One command for each write, of 1, 2 and 4 bytes.
    EXPECT_EQ(rig.Writes(), (std::vector<MemoryRig::Command>{{0x1000, 1}, {0x1004, 2}, {0x1008, 4}}));
    const std::string log = rig.Log();
    for (const char* line : {"Memory written: address 00001000h, value A5h, last read 05h",
                             "Memory written: address 00001004h, value BEEFh, last read 1234h",
                             "Memory written: address 00001008h, value 00000001h, last read CAFEBABEh"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// All the cases run in one dialog, so the order of the table matters: the confirmation appears at
// the first accepted value, "7", and at no later one.
TEST(HardwareDlg, WriteTakesOnlyAValueOfTheRowsWidthAndSendsNothingElse)
{
    struct Case {
        const CHardwareDlg::Row* row;
        const char* value;
        std::optional<Bytes> written; // nothing: refused with "Invalid param"
    } cases[] = {
        {&ByteRow(), "", std::nullopt},            // empty
        {&ByteRow(), "100", std::nullopt},         // out of range for a byte: three digits
        {&ByteRow(), "-1", std::nullopt},          // negative
        {&ByteRow(), "G1", std::nullopt},          // not hexadecimal
        {&ByteRow(), "0x12", std::nullopt},
        {&ByteRow(), "12h", std::nullopt},
        {&ByteRow(), "7", Bytes{0x07}},
        {&ByteRow(), "ff", Bytes{0xFF}},
        {&WordRow(), "12345", std::nullopt},       // too long: the row once wrote 2345h
        {&WordRow(), "", std::nullopt},
        {&WordRow(), "-FFFF", std::nullopt},
        {&WordRow(), "fffF", Bytes{0xFF, 0xFF}},
        {&LongRow(), "123456789", std::nullopt},
        {&LongRow(), "DEAD BEEF", std::nullopt},
        {&LongRow(), "DEADBEEF", Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
    };
    MemoryRig rig;
    std::vector<std::function<void()>> steps;
    bool first = true;
    // The steps run after this loop has ended. They may hold c by reference because the table
    // outlives RunHardware, but the trace text is local to a pass and is copied.
    for (const auto& c : cases) {
        const std::string trace = std::string("\"") + c.value + "\" in row " + std::to_string(c.row->write);
        steps.push_back([&rig, &c] {
            // Filling the long with 55h makes both an untouched byte and a byte written too far
            // visible.
            rig.DeviceWrite(0x2000, Bytes(4, 0x55));
            // Drops the commands of the case before; the fill above goes straight to the device
            // and is not recorded.
            rig.ClearCommands();
            EXPECT_EQ(automation::Type(Id(c.row->address), "2000"), "");
            EXPECT_EQ(automation::Type(Id(c.row->value), c.value), "");
            EXPECT_EQ(automation::Click(Id(c.row->write)), "");
        });
        // A refused value brings this box in place of the question, even in the first case, where
        // nothing has been confirmed yet.
        if (!c.written) {
            steps.push_back([trace] { EXPECT_EQ(MemoryRig::AnswerBox(), "Invalid param") << trace; });
        } else if (first) {
            steps.push_back([] { MemoryRig::AnswerBox(ui::IDYES); });
            first = false;
        }
        steps.push_back([&rig, &c, trace] {
            // The expected bytes are padded with the fill: "7" in the byte row gives 07 55 55 55,
            // and a refused value gives four times 55.
            Bytes want = c.written ? *c.written : Bytes{};
            want.resize(4, 0x55);
            EXPECT_EQ(rig.DeviceRead(0x2000, 4), want) << trace;
            EXPECT_EQ(rig.Writes().size(), c.written ? 1u : 0u) << trace;
        });
    }
    RunHardware(rig, std::move(steps));
}

// A No is not remembered, a Yes is, and neither outlives the dialog.
TEST(HardwareDlg, WritingIsConfirmedOncePerDialog)
{
    MemoryRig rig;
    const auto write = [](const char* value) {
        EXPECT_EQ(automation::Type(Id(ByteRow().address), "3000"), "");
        EXPECT_EQ(automation::Type(Id(ByteRow().value), value), "");
        EXPECT_EQ(automation::Click(Id(ByteRow().write)), "");
    };
    RunHardware(rig, {[&] { write("11"); },
                      [] { MemoryRig::AnswerBox(ui::IDNO); },
                      [&] {
                          // The refused 11h sent nothing, and the next write has to ask again.
                          EXPECT_TRUE(rig.Writes().empty());
                          write("22");
                      },
                      [] { MemoryRig::AnswerBox(ui::IDYES); },
                      [&] {
                          write("33"); // no question this time
                          EXPECT_EQ(MemoryRig::ActiveCaption(), "Hardware");
                          // The two are 22h, written after the Yes, and 33h, written without a
                          // question.
                          EXPECT_EQ(rig.Writes().size(), 2u);
                      }});
    EXPECT_EQ(rig.DeviceRead(0x3000, 1), Bytes{0x33});
    // A new opening asks again.
    RunHardware(rig, {[&] { write("44"); }, [] { MemoryRig::AnswerBox(ui::IDNO); }});
    EXPECT_EQ(rig.DeviceRead(0x3000, 1), Bytes{0x33});
    // This dialog never read the row, and DeviceRead goes past it, so the log has no earlier value
    // to name.
    EXPECT_NE(rig.Log().find("value 33h, last read not read"), std::string::npos) << rig.Log();
}

TEST(HardwareDlg, ReadRefusesAPrefixedAddressReadsAddressZeroWhenEmptyAndShowsAFailure)
{
    MemoryRig rig;
    // The second byte differs from zero, so reading more than one byte would show.
    rig.DeviceWrite(0x0, {0x5C, 0x01});
    std::string unplugged;
    RunHardware(rig, {[&] {
                          EXPECT_EQ(automation::Type(Id(ByteRow().address), "0x1000"), "");
                          EXPECT_EQ(automation::Click(Id(ByteRow().read)), "");
                      },
                      [] { EXPECT_EQ(MemoryRig::AnswerBox(), "Invalid param"); },
                      [&] {
                          // The prefixed address was refused before a command went out.
                          EXPECT_TRUE(rig.Reads().empty());
                          // An empty address counts as zero, unlike an empty value, which is
                          // refused when writing.
                          EXPECT_EQ(automation::Type(Id(ByteRow().address), ""), "");
                          EXPECT_EQ(automation::Click(Id(ByteRow().read)), "");
                          EXPECT_EQ(rig.Shown(ByteRow().value), "5C");
                          EXPECT_EQ(rig.Reads(), (std::vector<MemoryRig::Command>{{0, 1}}));
                          // An address the scanner does not map: the device's answer is shown.
                          EXPECT_EQ(automation::Type(Id(WordRow().address), "20000000"), "");
                          EXPECT_EQ(automation::Click(Id(WordRow().read)), "");
                      },
                      [] { EXPECT_FALSE(MemoryRig::AnswerBox().empty()); },
                      [&] {
                          EXPECT_EQ(rig.Shown(WordRow().value), "");
                          // The scanner unplugged while the dialog is open.
                          rig.device->Unplug();
                          EXPECT_EQ(automation::Click(Id(ByteRow().read)), "");
                      },
                      [&] { unplugged = MemoryRig::AnswerBox(); },
                      [&] {
                          // A failed read leaves the field alone: 5C is still the byte read before
                          // the scanner went away.
                          EXPECT_EQ(rig.Shown(ByteRow().value), "5C");
                          EXPECT_EQ(MemoryRig::ActiveCaption(), "Hardware");
                      }});
    EXPECT_NE(unplugged.find("not connected"), std::string::npos) << unplugged;
}

TEST(HardwareDlg, AddressesAreRememberedOnlyThroughOK)
{
    MemoryRig rig;
    // Each row gets its own text, the prefix followed by its control number, so a mix-up of rows
    // or of runs would show: B1046 belongs to row 1046 of the second run.
    const auto typeAll = [](const std::string& prefix) {
        for (const auto& row : CHardwareDlg::kRows)
            EXPECT_EQ(automation::Type(Id(row.address), prefix + std::to_string(row.address)), "");
    };
    EXPECT_EQ(RunHardware(rig, {[&] { typeAll("A"); }}, "&Close"), ui::IDCANCEL);
    // The default comes back, so closing with "&Close" stored no address.
    EXPECT_EQ(rig.profile->GetString("Hardware", "Address BYTE(0)", "none"), "none");
    EXPECT_EQ(RunHardware(rig, {[&] { typeAll("B"); }}, "OK"), ui::IDOK);
    // A third dialog on the same profile loads the addresses of the OK run; the values are not
    // remembered.
    RunHardware(rig, {[&] {
        for (const auto& row : CHardwareDlg::kRows) {
            EXPECT_EQ(rig.Shown(row.address), "B" + std::to_string(row.address));
            EXPECT_EQ(rig.Shown(row.value), "");
        }
    }});
    EXPECT_EQ(rig.profile->GetString("Hardware", "Address DWORD(4)", "none"), "B1046");
    EXPECT_EQ(rig.profile->GetString("Hardware", "Address WORD(1)", "none"), "B1030");
}

// The dump opens on top of the Hardware dialog and runs the second step itself; once it is closed,
// the third step finds the Hardware dialog active again.
TEST(HardwareDlg, MemoryButtonOpensTheDump)
{
    MemoryRig rig;
    RunHardware(rig, {[] { EXPECT_EQ(automation::Click("&Memory..."), ""); },
                      [] {
                          EXPECT_EQ(MemoryRig::ActiveCaption(), "Memory Dump");
                          EXPECT_EQ(automation::Click("&Close"), "");
                      },
                      [] { EXPECT_EQ(MemoryRig::ActiveCaption(), "Hardware"); }});
}
