#pragma once

#include "cdb/AddressData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CAddressDataList;
class CFlashMap;

// Cuts an image's records along the flash map: one block per map block that the records
// touch, in map order, holding the records' bytes and FFh where the file has none. Where
// records overlap, the later one in the file wins. Every record is looked at for every block
// it may reach; a record that lies wholly inside a block is removed from the list once
// copied. Bytes outside every block are ignored. `onBlock` (may be empty) hears of each map
// block before it is filled, touched or not.
std::vector<std::unique_ptr<CAddressData>> BuildFlashBlocks(
    CAddressDataList& records, const CFlashMap& map,
    const std::function<void(int index, std::uint32_t address)>& onBlock = {});
