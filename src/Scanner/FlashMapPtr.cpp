/*
 * Both setters keep the three fields in step: m_owned is empty whenever the map is borrowed.
 */
#include "Scanner/FlashMapPtr.h"

void CFlashMapPtr::Set(std::unique_ptr<CFlashMap> map)
{
    m_owned = std::move(map);
    m_map = m_owned.get();
    m_owns = true;
}

void CFlashMapPtr::SetBorrowed(CFlashMap* map)
{
    m_owned.reset();
    m_map = map;
    m_owns = false;
}
