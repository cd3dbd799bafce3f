#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vscanner {

// The scanner models the virtual scanner can be.
enum class Model { QF7410A, QF7010A, QFM845, QFM850, QFM840, QF8010A };

// Image sensor line layout: A = 3 x 1872 positions (5616 per side), B = 3 x 1728 (5184).
// Only the QF-M850/QF-M840 family offers layout B.
enum class SensorLayout { A, B };

// The ultrasonic double-feed sensor's behaviour.
enum class UssLevel {
    Good,       // steady sonic level near 128, low noise
    Noisy,      // sonic level fine, noise well above every limit
    OutOfRange, // sonic level far below the accepted band
    Stuck,      // the sensor's outputs stick at 0 (no echo, no noise)
};

// Which program the scanner runs: its main firmware or the boot program (firmware loader).
enum class FirmwareMode { Main, Boot };

// Keys on the front panel. Which bit of the paper status word each one drives depends on the
// model: QF-7410A/7010A/8010A key 1..3; QF-M850/M840 red, start, power; QF-M845 only start (Key1).
enum class Key { Key1 = 0, Key2 = 1, Key3 = 2 };

// Units whose hardware faults the tool decodes from the diagnostic code.
enum class HardwareUnit { MainMotor, PickupMotor, FlatbedMotor, UltrasonicSensor };

// Diagnostic codes returned by the diagnostic-results command (1Ch).
namespace diag {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kMainMotor = 0x0E20;
inline constexpr std::uint32_t kPickupMotor = 0x0E30;
inline constexpr std::uint32_t kFlatbedMotor = 0x0E35;
inline constexpr std::uint32_t kUssNoResponse = 0x0E44;
} // namespace diag

// USB identity of the virtual devices. These are configuration values of an installation;
// the defaults below are the ones the tool's own configuration ships with for the virtual
// scanner (vendor "Vid_35ca"; one product identifier per model, see ModelInfo).
inline constexpr std::uint16_t kDefaultUsbVendorId = 0x35CA;

// Everything that chooses one particular virtual scanner. Defaults give a healthy QF-7410A
// with main firmware "0.13".
struct ScannerConfig {
    Model model = Model::QF7410A;
    SensorLayout layout = SensorLayout::A;

    // Revision texts (4 characters). The main revision must not begin with "B"; the boot
    // program's must. Choose below/above "0.08" and "0.13" to reach both branches of the tool.
    std::string mainRevision = "0.13";
    std::string bootRevision = "B1.0";

    // 0 = the model's own default (see ModelInfo).
    std::uint16_t usbVendorId = kDefaultUsbVendorId;
    std::uint16_t usbProductId = 0;

    std::string serialNumber = "VS0000001";

    // How long the device is away after a reset (C7h) before it re-appears.
    std::chrono::milliseconds resetDelay{3000};
    // After entering the boot program (65h) the device answers "becoming ready" this long;
    // the connection itself stays open.
    std::chrono::milliseconds bootEntryBusy{500};
    // Internal shading measurement (C2h) keeps the busy bit of C5h set this long.
    std::chrono::milliseconds shadingTime{1000};

    // Flash cells AND on write like real flash (a missing erase shows). Off = plain store.
    bool flashAndRule = true;

    // Everything random in the model (sensor noise, ultrasonic noise, waveform) comes from
    // this seed: the same seed gives the same run.
    std::uint64_t seed = 1;
};

} // namespace vscanner
