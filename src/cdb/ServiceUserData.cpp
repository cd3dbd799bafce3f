/*
 * Builds the page by handing a constant 128-byte template to CPageData.
 */
#include "cdb/ServiceUserData.h"

namespace {
const std::uint8_t kTemplate[CServiceUserData::kSize] = {};
}

CServiceUserData::CServiceUserData() : CPageData(kTemplate, sizeof kTemplate) {}
