#include "Scanner/FlashMapPtr.h"

void CFlashMapPtr::Set(CFlashMap* map, bool owns)
{
    if (map != m_map)
        Release();
    m_map = map;
    m_owns = owns;
}

void CFlashMapPtr::Release()
{
    if (m_owns)
        delete m_map;
    m_map = nullptr;
}
