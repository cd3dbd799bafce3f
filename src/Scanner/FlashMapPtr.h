#pragma once

#include "Scanner/FlashMap.h"

#include <memory>

// Holds one flash map: owned (deleted with the holder or when another map takes its place)
// or borrowed from its owner. Not copyable: two holders must never both own one map.
class CFlashMapPtr {
public:
    CFlashMapPtr() = default;
    explicit CFlashMapPtr(std::unique_ptr<CFlashMap> map) { Set(std::move(map)); }
    virtual ~CFlashMapPtr() = default;
    CFlashMapPtr(const CFlashMapPtr&) = delete;
    CFlashMapPtr& operator=(const CFlashMapPtr&) = delete;

    // Takes ownership; the map held before is deleted when it was owned.
    void Set(std::unique_ptr<CFlashMap> map);
    // Holds a map that stays its owner's; the map held before is deleted when it was owned.
    void SetBorrowed(CFlashMap* map);
    CFlashMap* Get() const { return m_map; }
    // True when empty or holding an owned map.
    bool Owns() const { return m_owns; }

private:
    std::unique_ptr<CFlashMap> m_owned;
    CFlashMap* m_map = nullptr;
    bool m_owns = true;
};
