/*
 * Ties a virtual scanner to the still-image layer's driver registry: construction registers a
 * driver for it, destruction withdraws that driver. The factories turn a model name, given
 * directly or through the environment, into such a device and answer null when no model matches.
 */
#include "vscanner/sti/VirtualStiDevice.h"

#include "platform/sti/StiDriver.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/ScenarioControl.h"

#include <cstdlib>

namespace vscanner {

bool ModelFromName(const std::string& name, Model& out)
{
    for (Model m : {Model::QF7410A, Model::QF7010A, Model::QFM845, Model::QFM850, Model::QFM840, Model::QF8010A}) {
        if (name == GetModelInfo(m).name) {
            out = m;
            return true;
        }
    }
    return false;
}

CVirtualStiDevice::CVirtualStiDevice(const ScannerConfig& config)
    : m_scanner(config), m_driver(CVirtualStiDriver::ForScanner(m_scanner))
{
    platform::sti::RegisterStiDriver(m_driver);
}

CVirtualStiDevice::~CVirtualStiDevice()
{
    platform::sti::UnregisterStiDriver(m_driver.get());
    // Others may still share the driver, so it is cut off here, while m_scanner still exists;
    // Detach returns once running calls have finished with the scanner.
    m_driver->Detach();
}

std::unique_ptr<CVirtualStiDevice> CVirtualStiDevice::ForModel(const std::string& model)
{
    ScannerConfig config;
    if (!ModelFromName(model, config.model))
        return nullptr;
    auto device = std::make_unique<CVirtualStiDevice>(config);
    ApplyDemonstrationScenario(device->Scanner());
    return device;
}

std::unique_ptr<CVirtualStiDevice> CVirtualStiDevice::FromEnvironment()
{
    const char* model = std::getenv(kEnvironmentVariable);
    return model ? ForModel(model) : nullptr;
}

} // namespace vscanner
