#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-16LE code units (2 bytes each, `units` of them) to UTF-8. An unpaired surrogate
// becomes U+FFFD.
std::string Utf16LeToUtf8(const std::uint8_t* data, std::size_t units);
