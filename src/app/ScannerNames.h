#pragma once

#include "app/base/UserRole.h"

#include <string>
#include <vector>

// The still-image device names the device search accepts, in search order. The QF-8010A is
// accepted only for the administrator.
std::vector<std::string> AcceptedScannerNames(UserRole role);

// The model name of a connected device: the 8 characters after "STI\NORVANE ", trimmed of
// blanks ("STI\NORVANE QF-M845 USB" -> "QF-M845"); empty when the name lacks the prefix.
std::string ModelNameOfDevice(const std::string& deviceName);

// The name of the claim on a model: "ZAM_MUTEX_<model>-Norvane <model>".
std::string ScannerClaimName(const std::string& modelName);
