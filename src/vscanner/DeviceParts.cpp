/*
 * Builds one complete scanner from its configuration, fills its flash and EEPROM with factory
 * contents, and restarts its volatile parts on power-on. The parts hold references to one another,
 * so their declaration order in the struct matters: C++ initialises members in that order,
 * whatever the initialiser list says. The main revision goes into the flash image as a version
 * record, and PowerOn reads it back from there, so a newly loaded image changes what the firmware
 * reports.
 */
#include "vscanner/DeviceParts.h"

#include <algorithm>
#include <stdexcept>

namespace vscanner {

namespace {

std::uint8_t LayoutCode(const ModelInfo& model, SensorLayout layout)
{
    if (layout == SensorLayout::B && !model.offersLayoutB) {
        throw std::invalid_argument("sensor layout B is only fitted to the QF-M850 and QF-M840");
    }
    return layout == SensorLayout::B ? 2 : 0;
}

// The length of 4 matches the version record, which is "KVER" plus 4 characters. The leading B
// keeps the two kinds apart, and ImageRevision refuses a record that has it.
void CheckRevisions(const ScannerConfig& c)
{
    if (c.mainRevision.size() != 4 || c.mainRevision[0] == 'B') {
        throw std::invalid_argument("the main revision is 4 characters and does not begin with B");
    }
    if (c.bootRevision.size() != 4 || c.bootRevision[0] != 'B') {
        throw std::invalid_argument("the boot revision is 4 characters beginning with B");
    }
}

} // namespace

DeviceParts::DeviceParts(const ScannerConfig& cfg)
    : config((CheckRevisions(cfg), cfg)),
      model(GetModelInfo(cfg.model)),
      random(cfg.seed),
      firmware(cfg.mainRevision, cfg.bootRevision),
      flash(cfg.flashAndRule),
      eeprom(),
      memory(flash, eeprom),
      servicePages(random, LayoutCode(model, cfg.layout), cfg.serialNumber),
      counters(servicePages),
      paper(model, counters),
      sensors(paper, random),
      motors(paper, diagnostic),
      configItems(random),
      ultrasonic(random),
      modules(model),
      scan(paper, servicePages, config)
{
    ProgramFactoryImage();
    // The EEPROM carries the USB identity and the serial number, as the factory writes it.
    eeprom.SetWord(0, cfg.usbVendorId);
    // A configured product ID of 0 means "use the model's own".
    eeprom.SetWord(1, cfg.usbProductId != 0 ? cfg.usbProductId : model.usbProductId);
    // Words 8 to 15 take 16 characters, two to a word with the first in the high byte: "A1"
    // becomes 4131h. A shorter serial number is padded with zeros, a longer one is cut.
    for (std::size_t i = 0; i < 16; i += 2) {
        const auto hi = i < cfg.serialNumber.size() ? static_cast<std::uint8_t>(cfg.serialNumber[i]) : 0;
        const auto lo = i + 1 < cfg.serialNumber.size() ? static_cast<std::uint8_t>(cfg.serialNumber[i + 1]) : 0;
        eeprom.SetWord(static_cast<int>(8 + i / 2), static_cast<std::uint16_t>((hi << 8) | lo));
    }
    memory.LoadEepromShadow();
}

void DeviceParts::ProgramFactoryImage()
{
    // Main firmware from 10000000h up to and including the guard block: a deterministic
    // pseudo-code pattern with the version record near the start.
    std::vector<std::uint8_t> image(0x70000);
    std::uint32_t x = 0x4B56A3C1u;
    // The image, the boot program and the coefficients draw from this one sequence in turn, so a
    // change to the size or order of one changes the bytes of those after it.
    const auto next = [&x] {  // xorshift: cheap, fixed pseudo-code bytes
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<std::uint8_t>(x >> 11);
    };
    for (auto& b : image) {
        b = next();
    }
    const std::string record = "KVER" + config.mainRevision;
    std::copy(record.begin(), record.end(), image.begin() + (CFlashMemory::kVersionRecord - 0x10000000));
    flash.Program(0x10000000, image);
    // Boot program.
    std::vector<std::uint8_t> boot(0x4000);
    for (auto& b : boot) {
        b = next();
    }
    flash.Program(CFlashMemory::kBootBlock, boot);
    // The coefficient area holds the factory's coefficients: a write-back must erase first.
    std::vector<std::uint8_t> coefficients(0x1000);
    for (std::size_t i = 0; i < coefficients.size(); i += 2) {
        // The values run from 4064 to 4127 and are stored low byte first, unlike the serial number
        // in the EEPROM.
        const auto v = static_cast<std::uint16_t>(4096 + static_cast<int>(next() % 64) - 32);
        coefficients[i] = static_cast<std::uint8_t>(v);
        coefficients[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    flash.Program(kCoefficientArea, coefficients);
}

std::string DeviceParts::ImageRevision() const
{
    // Peek leaves out the injected read differences, so a read fault cannot change the reported
    // revision.
    const auto rec = flash.Peek(CFlashMemory::kVersionRecord, 8);
    const bool printable = std::all_of(rec.begin() + 4, rec.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (rec[0] == 'K' && rec[1] == 'V' && rec[2] == 'E' && rec[3] == 'R' && rec[4] != 'B' && printable) {
        return std::string(rec.begin() + 4, rec.end());
    }
    return config.mainRevision;
}

void DeviceParts::PowerOn()
{
    senseData.Clear();
    diagnostic = diag::kNone;
    memory.PowerOn();
    paper.PowerOn();
    sensors.PowerOn();
    motors.StopAll();
    leds.PowerOn();
    scan.PowerOn();
    checkOutput = 0;
    // Flash contents survive a restart, so this picks up an image written since the last one;
    // without a usable record the configured revision is used.
    firmware.SetMainRevision(ImageRevision());
}

} // namespace vscanner
