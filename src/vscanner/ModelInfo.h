#pragma once

#include "vscanner/ScannerConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vscanner {

// Fixed facts of one model: its identification texts, USB product identifier and the parts
// fitted to it.
struct ModelInfo {
    Model model;
    const char* name;            // "QF-7410A": the product identification, trimmed
    std::uint16_t usbProductId;  // default product identifier
    bool hasUltrasonicSensor;    // "DFD SUB" module and the ultrasonic block
    bool hasFlapper;             // U-turn flapper sensor in the paper status word
    int keyCount;                // front panel keys (1..3)
    bool offersLayoutB;          // sensor layout B can be fitted
};

const ModelInfo& GetModelInfo(Model model);
// The model of a name as the inquiry data carry it ("QF-M850"), if it is one of the family.
std::optional<Model> ModelFromName(std::string_view name);

// "NORVANE " as the inquiry vendor field carries it (8 characters).
inline constexpr const char* kInquiryVendor = "NORVANE ";

// The still-image friendly name the tool searches for: "NORVANE QF-7410A USB".
std::string FriendlyName(Model model);

// Full width of one side's sensor line in pixels at 600 dpi.
inline constexpr std::uint32_t FullSensorWidth(SensorLayout layout) { return layout == SensorLayout::A ? 5616 : 5184; }

} // namespace vscanner
