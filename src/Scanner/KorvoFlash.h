#pragma once

#include "Scanner/FlashMap.h"

#include <cstdint>

// The flash map of the connected models: a 16 KiB block low in memory, the 1 MiB program
// region at 10000000h (block 7 is the guard block) and the 256 KiB region at 40000000h.
class CKorvoFlash : public CFlashMap {
public:
    static constexpr int kGuardBlock = 7;

    std::uint32_t GetBlockAddress(int index) const override;
    std::uint32_t GetBlockSize(int index) const override;
    std::uint32_t GetGuardBlockAddress() const override;
    std::uint32_t GetGuardBlockSize() const override;
    int IsInGuardBlock(std::uint32_t address) const override;
};
