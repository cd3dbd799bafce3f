#pragma once

#include "vscanner/ConfigItems.h"
#include "vscanner/EventRecords.h"
#include "vscanner/FaultInjector.h"
#include "vscanner/FirmwareModules.h"
#include "vscanner/FirmwareState.h"
#include "vscanner/FlashMemory.h"
#include "vscanner/LedLighting.h"
#include "vscanner/MemoryMap.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/Motors.h"
#include "vscanner/PaperPath.h"
#include "vscanner/ScanEngine.h"
#include "vscanner/ScannerConfig.h"
#include "vscanner/SeededRandom.h"
#include "vscanner/SenseData.h"
#include "vscanner/SensorStatus.h"
#include "vscanner/SerialEeprom.h"
#include "vscanner/ServicePages.h"
#include "vscanner/Ultrasonic.h"

#include <cstdint>

namespace vscanner {

// Everything one virtual scanner is made of, in construction order. The command handlers
// work on this; CVirtualScanner owns it and guards it with its lock.
struct DeviceParts {
    static constexpr std::uint32_t kCoefficientArea = 0x10080000;

    explicit DeviceParts(const ScannerConfig& config);

    // Puts the factory firmware image (version record, guard block) into the flash.
    void ProgramFactoryImage();
    // The firmware's start-up after a reset or power-on: volatile state is lost.
    void PowerOn();
    // The main revision the firmware image in flash carries (its version record), or the
    // configured one when the image has none.
    std::string ImageRevision() const;

    const ScannerConfig config;
    const ModelInfo& model;
    CSeededRandom random;
    CFirmwareState firmware;
    CSenseData senseData;
    std::uint32_t diagnostic = diag::kNone;
    CFlashMemory flash;
    CSerialEeprom eeprom;
    CMemoryMap memory;
    CServicePages servicePages;
    CCounters counters;
    CPaperPath paper;
    CSensorStatus sensors;
    CMotors motors;
    CLedLighting leds;
    CConfigItems configItems;
    CUltrasonic ultrasonic;
    CEventRecords events;
    CFirmwareModules modules;
    CScanEngine scan;
    CFaultInjector faults;
    bool noReturnAfterReset = false;
    std::uint8_t checkOutput = 0;
};

} // namespace vscanner
