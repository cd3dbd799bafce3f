#pragma once

#include "link/CommandObject.h"
#include "platform/sg/AspiLayer.h"

#include <atomic>
#include <cstdint>

// The fallback transport through the ASPI interface (served on Linux by SCSI generic).
class CScsi : public CCommandObject {
public:
    CScsi() = default;
    ~CScsi() override;

    bool Open() override;
    void Close() override;
    int ReadCommand(const CCDB& cdb, std::uint8_t* data, std::uint32_t length) override;
    int WriteCommand(const CCDB& cdb, const std::uint8_t* data, std::uint32_t length) override;
    int Command(const CCDB& cdb) override;
    void Reset() override;
    std::uint32_t QueryDriverValue() override { return 0xFFFF; }

    int GetHostAdapterId() const { return m_haId; }
    int GetTargetId() const { return m_targetId; }
    int GetHostAdapterCount() const { return m_adapterCount; }

    // Selections probed by Open: host adapters and targets 0 to 6 each.
    static constexpr int kMaxSelection = 6;

private:
    int Execute(std::uint8_t flags, const CCDB& cdb, std::uint8_t* data, std::uint32_t length);

    std::atomic<std::uint32_t> m_commandLock{0};
    void* m_library = nullptr;
    int m_adapterCount = 0;
    int m_targetId = -1;
    int m_haId = -1;
    platform::sg::SendASPI32CommandFn m_sendCommand = nullptr;
    platform::sg::GetASPI32SupportInfoFn m_getSupportInfo = nullptr;
    platform::sg::GetASPI32BufferFn m_getBuffer = nullptr;
    platform::sg::FreeASPI32BufferFn m_freeBuffer = nullptr;
    platform::sg::TranslateASPI32AddressFn m_translateAddress = nullptr;
};
