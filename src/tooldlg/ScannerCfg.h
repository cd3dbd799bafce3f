#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One configuration item of the scanner's paper and double-feed detection, read and written
// through the vendor function with its own read and write item numbers. The bytes are the
// scanner's, most significant first.
struct CScannerCfg {
    std::string name;
    std::uint8_t readFunction = 0x80;
    std::uint32_t readItem = 0;
    std::uint8_t writeFunction = 0x80;
    std::uint32_t writeItem = 0;
    int editorKind = 0; // 0: single value
    std::vector<std::uint8_t> bytes;

    // The value the bytes form, most significant first.
    std::uint32_t Value() const;
    // Stores the value's low bytes (the caller has checked that it fits).
    void SetValue(std::uint32_t value);
    // The largest value the item's size holds.
    std::uint32_t MaxValue() const;
    // "<name> : " and every byte as two upper-case hex digits and a blank.
    std::string StatusText() const;
};

// The items in the scanner's order, looked up by exact name.
class CScannerCfgList {
public:
    CScannerCfgList();
    std::vector<CScannerCfg>& Items() { return m_items; }
    const std::vector<CScannerCfg>& Items() const { return m_items; }
    CScannerCfg* Find(const std::string& name);

private:
    std::vector<CScannerCfg> m_items;
};

// The edit's text as a value in hexadecimal (upper or lower case digits) or decimal; empty
// when it is not a number of that base or exceeds maxValue. Blanks around it are allowed.
std::optional<std::uint32_t> ParseCfgValue(const std::string& text, bool hex, std::uint32_t maxValue);
// Upper-case hexadecimal without leading zeros, or unsigned decimal.
std::string FormatCfgValue(std::uint32_t value, bool hex);
