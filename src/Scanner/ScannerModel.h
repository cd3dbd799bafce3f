#pragma once

#include <cstdint>
#include <string>

// What the model name and the inquiry data decide about a scanner, apart from any connection.
namespace scannermodel {

// The model groups, defined here once for the whole tool. The main dialog's groups are these
// under other names: group A is group 1, group M group 2, group S group 3.
// "QF-7410A", "QF-7010A", "QF-M850", "QF-M840"
bool IsModelGroup1(const std::string& model);
// "QF-M850", "QF-M840"
bool IsModelGroup2(const std::string& model);
// "QF-740", "QF-M845"
bool IsModelGroup3(const std::string& model);

// The board's part number. "MAIN" names the main board; any other or no name (empty) gives
// the scanner's own number from the product identification (inquiry text characters 8-23).
std::string BoardPartNumber(const std::string& inquiryText, const std::string& boardName = {});

// The usable full width: the plain width (xResolution × maxWidth / baseXResolution) less the
// sensor's unused pixels at 300 and 600 dpi. Layout code 2 of the group 2 models has fewer.
std::int32_t FullWidth(bool modelGroup2, int sensorLayout, std::uint16_t xResolution, std::int32_t maxWidth,
                       std::uint16_t baseXResolution);

// Bytes of a transferred line: channels × ((sides × bits × pixels + 15) rounded down to a
// multiple of 16) / 8.
std::int32_t BytesPerLine(std::uint16_t channels, bool duplex, std::uint16_t bitsPerSample, std::int32_t pixels);

// The extra text of a hardware error from the scanner's diagnostic code: a named motor or
// sensor, nothing for 0, else the code in upper-case hexadecimal.
std::string DiagnosticText(std::uint32_t code);

} // namespace scannermodel
