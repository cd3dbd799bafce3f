/*
 * Implements a completion event that keeps its state under a mutex, so one thread can wait until
 * another reports a request done, and writes an execute request out as a fixed 80-byte image.
 */
#include "platform/sg/AspiRequests.h"

#include <cstring>

namespace platform::sg {

void CAspiEvent::Set()
{
    std::lock_guard lk(m_mutex);
    m_set = true;
    m_cv.notify_all();
}

void CAspiEvent::Reset()
{
    std::lock_guard lk(m_mutex);
    m_set = false;
}

void CAspiEvent::Wait()
{
    std::unique_lock lk(m_mutex);
    // The flag is tested before sleeping and after each wakeup, so an earlier Set is not missed.
    // It stays set until Reset.
    m_cv.wait(lk, [this] { return m_set; });
}

bool CAspiEvent::IsSet() const
{
    std::lock_guard lk(m_mutex);
    return m_set;
}

void SRB_ExecSCSICmd::ToImage(std::uint8_t (&image)[kExecImageSize]) const
{
    std::memset(image, 0, sizeof image);
    image[0] = SRB_Cmd;
    image[1] = SRB_Status;
    image[2] = SRB_HaId;
    image[3] = SRB_Flags;
    image[8] = SRB_Target;
    image[9] = SRB_Lun;
    // Low byte first on any host: 0x00012345 gives 45 23 01 00.
    image[12] = std::uint8_t(SRB_BufLen);
    image[13] = std::uint8_t(SRB_BufLen >> 8);
    image[14] = std::uint8_t(SRB_BufLen >> 16);
    image[15] = std::uint8_t(SRB_BufLen >> 24);
    image[20] = SRB_SenseLen;
    image[21] = SRB_CDBLen;
    image[22] = SRB_HaStat;
    image[23] = SRB_TargStat;
    std::memcpy(image + 48, CDBByte, sizeof CDBByte);
    std::memcpy(image + 64, SenseArea, sizeof SenseArea);
}

} // namespace platform::sg
