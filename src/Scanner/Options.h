#pragma once

#include <cstdint>

// The transport choice.
struct tagOPTIONS {
    std::int32_t UseStillImage; // non-zero: still-image transport; 0: SCSI transport
};

class COptions : public tagOPTIONS {
public:
    COptions() : tagOPTIONS{} {}
};
