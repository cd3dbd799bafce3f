#pragma once

#include <cstdint>

// The identifiers of the firmware load's messages on its two queues (besides the control
// messages and the flash blocks themselves).
namespace firmwaremsg {

constexpr std::int32_t kWritten = 49;      // CMessageLong: that many more bytes were written
constexpr std::int32_t kCompared = 51;     // CMessageLong: that many more bytes were compared
constexpr std::int32_t kRange = 52;        // CMessageLong: new range of both progress bars
constexpr std::int32_t kWriteStage = 56;   // CMessageString: stage text of the writing side
constexpr std::int32_t kCompareStage = 57; // CMessageString: stage text of the comparing side

} // namespace firmwaremsg
