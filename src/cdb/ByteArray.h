#pragma once

// The framework's byte array lives with the platform layer, so the localised-text reader
// below the command blocks can build on it too.
#include "platform/ByteArray.h"
