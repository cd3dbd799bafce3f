#include "link/CmdError.h"

#include "app/base/LocText.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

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
constexpr const char* kUnknownNumbered = "Unknown error. %d-%d-%d";

// Fills the "%d" places of a (possibly translated) text in order. The translation comes from
// a file, so it is never used as a printf format: any other '%' stays as it is.
std::string FillNumbers(const std::string& format, std::initializer_list<unsigned> numbers)
{
    std::string out;
    auto next = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next != numbers.end()) {
            out += std::to_string(*next++);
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
}

CCmdError::CCmdError(const std::uint8_t* sense, std::size_t length) : CMsgBuffer(kRequestImageSize)
{
    SetByte(kStatusOffset, kStatusError);
    const std::size_t n = std::min(length, kSenseSize);
    if (n != 0)
        std::memcpy(GetData() + kSenseOffset, sense, n);
}

CCmdError::CCmdError(std::uint32_t code) : CMsgBuffer(4)
{
    SetLong(0, code);
}

CCmdError::CCmdError(std::string text) : m_messageText(std::move(text)) {}

CCmdError::Sense CCmdError::GetSense() const
{
    Sense s{};
    if (HasRequestImage())
        std::memcpy(s.data(), GetData() + kSenseOffset, kSenseSize);
    return s;
}

unsigned CCmdError::GetSenseKey() const
{
    return HasRequestImage() ? GetByte(kSenseOffset + 2) & 0x0Fu : 0;
}

unsigned CCmdError::GetAsc() const
{
    return HasRequestImage() ? GetByte(kSenseOffset + 12) : 0;
}

unsigned CCmdError::GetAscq() const
{
    return HasRequestImage() ? GetByte(kSenseOffset + 13) : 0;
}

bool CCmdError::Matches(unsigned senseKey, unsigned asc, unsigned ascq) const
{
    return HasRequestImage() && GetSenseKey() == senseKey && GetAsc() == asc && GetAscq() == ascq;
}

bool CCmdError::Matches(unsigned senseKey, std::uint16_t ascAscq) const
{
    return Matches(senseKey, ascAscq >> 8, ascAscq & 0xFFu);
}

std::uint32_t CCmdError::GetInformation() const
{
    return HasRequestImage() ? GetLong(kSenseOffset + 3) : 0;
}

bool CCmdError::GetIli() const
{
    return HasRequestImage() && (GetByte(kSenseOffset + 2) & 0x20u) != 0;
}

std::string CCmdError::GetMessageText() const
{
    std::string text;
    if (!HasRequestImage()) {
        text = m_messageText.empty() ? LocalText(kUnknown) : m_messageText;
    } else {
        const unsigned status = GetByte(kStatusOffset);
        const unsigned key = GetSenseKey();
        if (status != kStatusCompleted && status != kStatusError) {
            text = LocalText(kUnknown);
        } else if (key != 3 && key != 4 && key != 5) {
            text = LocalText(kUnknown);
        } else {
            const int value = static_cast<int>(GetAscAscq());
            for (const SenseText& row : kSenseTexts) {
                if (row.senseKey == key && (row.ascAscq == kAnyAscAscq || row.ascAscq == value)) {
                    text = LocalText(row.text);
                    break;
                }
            }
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
    RemoveAll();
    m_messageText.clear();
}
