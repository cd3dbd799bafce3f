/*
 * Describes a failed command in two texts: what() for logs and GetMessageText for the user. The
 * size of the inherited byte buffer decides what can be read: 80 bytes hold sense data, 4 bytes a
 * code, and other errors rest on their text or link fault. The constructors that take arguments
 * and the setters rebuild the log text through UpdateWhat, while GetMessageText works out its text
 * at each call from the fault, the message text and the sense table, passing the built-in texts
 * through LocalText.
 */
#include "link/CmdError.h"

#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "link/SenseView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// ASC and ASCQ are one byte each, so a combined value lies in 0 to 65535 and -1 cannot equal one.
constexpr int kAnyAscAscq = -1;

struct SenseText {
    unsigned senseKey;
    int ascAscq; // ASC * 256 + ASCQ, or kAnyAscAscq
    const char* text;
};

// First matching row wins. Sense keys 3 and 5 without a row get the numbered form.
constexpr SenseText kSenseTexts[] = {
    {3, 0x8000, "Paper jammed in scanner; clear paper and continue."},
    {3, 0x8001, "Scanner cover is open."},
    {3, 0x8002, "Paper jammed in scanner; clear paper and continue."},
    {3, 0x3A00, "No page was found in the feeder."},
    {3, 0x6000, "Lamp was over."},
    {4, kAnyAscAscq, "Scanner hardware problem."},
    {5, 0x1A00, "Paramater list length error."},
    {5, 0x2000, "Invalid operation code"},
    {5, 0x2400, "Invalid cdb"},
    {5, 0x2600, "Invalid field in parameter list."},
    {5, 0x2C00, "Command sequence error."},
    {5, 0x2C01, "Too many Windows specified."},
    {5, 0x3A00, "No page was found in the feeder."},
};

constexpr const char* kUnknown = "Unknown error.";
// The places are filled by position, so a translation has to keep the order program, pid, device.
// Program scan, pid 42 and device X give "scan (pid 42) is using X".
constexpr const char* kUsedBy = "%s (pid %d) is using %s";
constexpr const char* kUsedByAnother = "Another program is using %s";
constexpr const char* kUnknownNumbered = "Unknown error. %d-%d-%d";

// Fills the "%d" places of a (possibly translated) text in order. The translation comes from
// a file, so it is never used as a printf format: any other '%' stays as it is.
std::string FillNumbers(const std::string& format, std::initializer_list<unsigned> numbers)
{
    std::string out;
    auto next = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' at the very end has no next character to test and is copied. Once the numbers are
        // used up, further "%d" places are copied as they stand.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next != numbers.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Fills the "%s" and "%d" places of a (possibly translated) text in order with the words;
// as above, the text is never a printf format.
std::string FillWords(const std::string& format, std::initializer_list<std::string> words)
{
    std::string out;
    auto next = words.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // "%d" counts as a place too because the pid arrives here already turned into text.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
            next != words.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

CCmdError::CCmdError(std::span<const std::uint8_t, kRequestImageSize> requestImage)
{
    Assign(requestImage.data(), requestImage.size());
    UpdateWhat();
}

CCmdError CCmdError::FromSense(std::span<const std::uint8_t> sense)
{
    // Zeroed first, so sense data shorter than 14 bytes is filled up with zeros, and the
    // host-adapter and target status read 0.
    std::uint8_t image[kRequestImageSize] = {};
    image[kStatusOffset] = kStatusError;
    std::memcpy(image + kSenseOffset, sense.data(), std::min(sense.size(), kSenseSize));
    return CCmdError(std::span<const std::uint8_t, kRequestImageSize>(image));
}

CCmdError::CCmdError(std::uint32_t code) : CMsgBuffer(4)
{
    // The size of 4 marks the bytes as a code; UpdateWhat tests for it and reads the value back
    // with GetLong.
    SetLong(0, code);
    UpdateWhat();
}

CCmdError::CCmdError(std::string text) : m_messageText(std::move(text)) { UpdateWhat(); }

CCmdError::CCmdError(LinkFault fault, std::string command, int systemError)
    : m_command(std::move(command)), m_fault(fault), m_systemError(systemError)
{
    UpdateWhat();
}

namespace {
// The sense bytes of a request image; empty without one, so every field reads as absent.
CSenseView SenseOf(const CCmdError& e)
{
    if (!e.HasRequestImage())
        return CSenseView({});
    return CSenseView(std::span<const std::uint8_t>(e.GetData() + CCmdError::kSenseOffset, CCmdError::kSenseSize));
}
} // namespace

CCmdError::Sense CCmdError::GetSense() const
{
    Sense s{};
    if (HasRequestImage())
        std::memcpy(s.data(), GetData() + kSenseOffset, kSenseSize);
    return s;
}

unsigned CCmdError::GetSenseKey() const { return SenseOf(*this).SenseKey().value_or(0); }

unsigned CCmdError::GetAsc() const { return SenseOf(*this).Asc().value_or(0); }

unsigned CCmdError::GetAscq() const { return SenseOf(*this).Ascq().value_or(0); }

bool CCmdError::Matches(unsigned senseKey, unsigned asc, unsigned ascq) const
{
    // Without the image test, an error with no sense data would match 0/0/0, because the getters
    // return 0 for absent fields.
    return HasRequestImage() && GetSenseKey() == senseKey && GetAsc() == asc && GetAscq() == ascq;
}

bool CCmdError::Matches(unsigned senseKey, std::uint16_t ascAscq) const
{
    // The high byte is the ASC and the low byte the ASCQ: 0x3A00 splits into 3Ah and 00h.
    return Matches(senseKey, ascAscq >> 8, ascAscq & 0xFFu);
}

std::uint32_t CCmdError::GetInformation() const { return SenseOf(*this).Information().value_or(0); }

bool CCmdError::GetIli() const { return SenseOf(*this).Ili(); }

const char* CCmdError::LinkFaultText(LinkFault fault)
{
    switch (fault) {
    case LinkFault::None: return "";
    // These three faults share one user text; what() still tells them apart through kFaultNames.
    case LinkFault::NotOpen:
    case LinkFault::NoDevice:
    case LinkFault::Disconnected: return "The scanner is not connected.";
    case LinkFault::Timeout: return "The scanner did not answer in time.";
    case LinkFault::Refused: return "The scanner's driver refused the command.";
    case LinkFault::SystemError: return "The system could not reach the scanner.";
    case LinkFault::Failed: return "The scanner could not be reached.";
    case LinkFault::InUse: return "Another program is using the scanner.";
    }
    return "";
}

void CCmdError::SetExtraText(std::string text)
{
    m_extraText = std::move(text);
    UpdateWhat();
}

void CCmdError::SetLinkFault(LinkFault fault, int systemError)
{
    m_fault = fault;
    m_systemError = systemError;
    UpdateWhat();
}

void CCmdError::SetHolder(std::optional<platform::LockHolder> holder, std::string device)
{
    m_holder = std::move(holder);
    m_heldDevice = std::move(device);
    UpdateWhat();
}

void CCmdError::SetCommand(std::string name)
{
    m_command = std::move(name);
    UpdateWhat();
}

// Rebuilds m_what from the members. what() is noexcept and just returns a pointer into that
// string, so the text has to be ready beforehand, and a change to any member used here must be
// followed by this call. A pointer taken from what() earlier may no longer be valid afterwards.
void CCmdError::UpdateWhat()
{
    // Indexed by the LinkFault value, so the names must stay in the enum's order, with one entry
    // for each enumerator.
    static const char* const kFaultNames[] = {"",        "not open",     "no device", "disconnected", "timeout",
                                              "refused", "system error", "failed",    "in use"};
    std::string w = m_command.empty() ? std::string("command error") : m_command;
    if (m_fault != LinkFault::None) {
        w += ": transport ";
        w += kFaultNames[static_cast<std::size_t>(m_fault)];
        if (m_systemError != 0)
            w += " (" + std::string(std::strerror(m_systemError)) + ")";
        if (m_holder)
            w += " (held by " + m_holder->program + ", pid " + std::to_string(m_holder->pid) + ")";
    }
    if (HasRequestImage()) {
        char sense[64];
        std::snprintf(sense, sizeof sense, ": status %u, sense %X/%02Xh/%02Xh", unsigned(GetByte(kStatusOffset)),
                      GetSenseKey(), GetAsc(), GetAscq());
        w += sense;
    } else if (GetSize() == 4) {
        w += ": code " + std::to_string(GetLong(0));
    }
    if (!m_messageText.empty())
        w += ": " + m_messageText;
    if (!m_extraText.empty())
        w += " - " + m_extraText;
    m_what = std::move(w);
}

std::string CCmdError::GetMessageText() const
{
    std::string text;
    // The device is named only when its name is known; otherwise InUse falls through to its
    // general text below. Both fault branches come before the sense data, so a fault wins even
    // over a request image, unless a message text is set.
    if (m_fault == LinkFault::InUse && m_messageText.empty() && !m_heldDevice.empty()) {
        text = m_holder ? FillWords(LocalText(kUsedBy), {m_holder->program, std::to_string(m_holder->pid), m_heldDevice})
                        : FillWords(LocalText(kUsedByAnother), {m_heldDevice});
    } else if (m_fault != LinkFault::None && m_messageText.empty()) {
        text = LocalText(LinkFaultText(m_fault));
    } else if (!HasRequestImage()) {
        text = m_messageText.empty() ? LocalText(kUnknown) : m_messageText;
    } else {
        const unsigned status = GetByte(kStatusOffset);
        const unsigned key = GetSenseKey();
        // A status other than 1 or 4, or a sense key other than 3, 4 or 5, gives the unknown text
        // without numbers.
        if (status != kStatusCompleted && status != kStatusError) {
            text = LocalText(kUnknown);
        } else if (key != 3 && key != 4 && key != 5) {
            text = LocalText(kUnknown);
        } else {
            const int value = static_cast<int>(GetAscAscq());
            for (const SenseText& row : kSenseTexts) {
                // Sense 3/3Ah/00h gives the value 3Ah * 256 + 0 = 3A00h and picks the feeder row
                // of key 3. Key 4 matches its single row whatever the value is.
                if (row.senseKey == key && (row.ascAscq == kAnyAscAscq || row.ascAscq == value)) {
                    text = LocalText(row.text);
                    break;
                }
            }
            // Keys 3 and 5 get here when no row matched. The numbers are decimal: sense 3/11h/00h
            // gives "Unknown error. 3-17-0" when the text is untranslated.
            if (text.empty())
                text = FillNumbers(LocalText(kUnknownNumbered), {key, GetAsc(), GetAscq()});
        }
    }
    if (!m_extraText.empty())
        text += " - " + m_extraText;
    return text;
}

void CCmdError::Clear()
{
    // The command, fault, holder and extra text stay, so a link fault still decides the user text
    // after this.
    RemoveAll();
    m_messageText.clear();
    UpdateWhat();
}

std::string CommandBlockName(std::span<const std::uint8_t> cdb)
{
    if (cdb.empty())
        return "empty command block";
    char name[32];
    // The size test guards the read of the third byte: FFh 00h 12h gives "command FFh 12h", while
    // FFh alone gives "command FFh".
    if (cdb[0] == 0xFF && cdb.size() > 2)
        std::snprintf(name, sizeof name, "command FFh %02Xh", unsigned(cdb[2]));
    else
        std::snprintf(name, sizeof name, "command %02Xh", unsigned(cdb[0]));
    return name;
}

void LogIgnoredCmdError(const char* doing, const CCmdError& error)
{
    LogPrintf("%s: error ignored: %s (%s)", doing, error.GetMessageText().c_str(), error.what());
}
