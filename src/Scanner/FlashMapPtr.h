#pragma once

#include "Scanner/FlashMap.h"

// Holds one flash map, owning it when told to. Not copyable: two holders must never both
// own one map.
class CFlashMapPtr {
public:
    CFlashMapPtr() = default;
    explicit CFlashMapPtr(CFlashMap* map, bool owns = true) : m_map(map), m_owns(owns) {}
    virtual ~CFlashMapPtr() { Release(); }
    CFlashMapPtr(const CFlashMapPtr&) = delete;
    CFlashMapPtr& operator=(const CFlashMapPtr&) = delete;

    // Deletes the held map first when owned; storing the held map again changes nothing.
    void Set(CFlashMap* map, bool owns = true);
    CFlashMap* Get() const { return m_map; }
    bool Owns() const { return m_owns; }

private:
    void Release();

    CFlashMap* m_map = nullptr;
    bool m_owns = true;
};
