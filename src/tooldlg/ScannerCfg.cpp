/*
 * Turns a fixed table of scanner settings into items whose bytes can be read as a number, set from
 * one, or shown as text. The constructor gives each item its byte count, and MaxValue derives the
 * range from that count. A caller passes typed text through ParseCfgValue with that range before
 * SetValue, which would otherwise cut off high bits.
 */
#include "tooldlg/ScannerCfg.h"

#include <cstdio>

namespace {

struct ItemRow {
    const char* name;
    std::uint32_t readItem;
    std::uint32_t writeItem;
    std::size_t size;
};

constexpr ItemRow kItems[] = {
    {"SR_SLICE", 158, 168, 2},
    {"SR_TARGET", 159, 169, 2},
    {"SR_RANGE", 160, 170, 2},
    {"SR_POWER_ON", 161, 171, 2},
    {"DFD_SR_SLICE", 162, 172, 2},
    {"DFD_SR_PAPER_DETECT", 163, 173, 2},
    {"DFD_CHATA", 164, 174, 2},
    {"DFD_PAPER", 165, 175, 2},
    {"DFD_UPPER_LIMIT", 166, 176, 2},
    {"DFD_DETECT_SLICE", 167, 177, 2},
    {"DFD_CUR_DAC", 80, 81, 1},
};

constexpr std::uint8_t kConfigFunction = 0x80;

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::uint32_t CScannerCfg::Value() const
{
    std::uint32_t v = 0;
    for (std::uint8_t b : bytes)
        v = v << 8 | b;
    return v;
}

void CScannerCfg::SetValue(std::uint32_t value)
{
    // Filled from the last byte back, so 0x1234 in two bytes becomes 12 34. The test comes before
    // the decrement because an unsigned index cannot go below zero.
    for (std::size_t i = bytes.size(); i-- > 0;) {
        bytes[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

std::uint32_t CScannerCfg::MaxValue() const
{
    // Two bytes give 0x10000 - 1 = 65535. Four or more are handled apart because shifting a 32-bit
    // value by 32 is undefined.
    return bytes.size() >= 4 ? UINT32_MAX : (std::uint32_t{1} << (8 * bytes.size())) - 1;
}

std::string CScannerCfg::StatusText() const
{
    std::string text = name + " : ";
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", b);
        text += hex;
    }
    return text;
}

CScannerCfgList::CScannerCfgList()
{
    for (const ItemRow& row : kItems) {
        CScannerCfg item;
        item.name = row.name;
        item.readFunction = kConfigFunction;
        item.readItem = row.readItem;
        item.writeFunction = kConfigFunction;
        item.writeItem = row.writeItem;
        item.bytes.assign(row.size, 0);
        m_items.push_back(std::move(item));
    }
}

CScannerCfg* CScannerCfgList::Find(const std::string& name)
{
    for (CScannerCfg& item : m_items)
        if (item.name == name)
            return &item;
    return nullptr;
}

std::optional<std::uint32_t> ParseCfgValue(const std::string& text, bool hex, std::uint32_t maxValue)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const unsigned base = hex ? 16 : 10;
    std::uint64_t v = 0;
    for (auto i = first; i <= last; ++i) {
        const int d = DigitValue(text[i], hex);
        if (d < 0)
            return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
        // Checked after each digit, so the 64-bit sum cannot overflow however long the text is:
        // with maxValue 255, "256" stops at 25 * 10 + 6.
        if (v > maxValue)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::string FormatCfgValue(std::uint32_t value, bool hex)
{
    char text[16];
    std::snprintf(text, sizeof text, hex ? "%X" : "%u", value);
    return text;
}
