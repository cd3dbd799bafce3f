#pragma once

#include "link/CommandObject.h"
#include "platform/sg/AspiLayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The fallback transport through the ASPI interface (served on Linux by SCSI generic).
//
// Commands may run on several threads (the command lock sends one block at a time) and
// may race Close on another thread: each command holds the library it started with until
// it ends, and one that finds the transport closed fails with "The scanner is not
// connected." (LinkFault::NotOpen).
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

    int GetHostAdapterId() const;
    int GetTargetId() const;
    int GetHostAdapterCount() const;

    // Selections probed by Open: host adapters and targets 0 to 6 each.
    static constexpr int kMaxSelection = 6;

private:
    // The loaded library, its entries and the selected target: what a command needs. A
    // command keeps the one it started with.
    struct Session {
        platform::sg::AspiLibrary library;
        platform::sg::SendASPI32CommandFn sendCommand = nullptr;
        platform::sg::GetASPI32SupportInfoFn getSupportInfo = nullptr;
        platform::sg::GetASPI32BufferFn getBuffer = nullptr;
        platform::sg::FreeASPI32BufferFn freeBuffer = nullptr;
        platform::sg::TranslateASPI32AddressFn translateAddress = nullptr;
        int adapterCount = 0;
        std::atomic<int> targetId{-1};
        std::atomic<int> haId{-1};
        std::atomic<bool> closed{false};
        ~Session();
    };
    int Execute(std::uint8_t flags, const CCDB& cdb, std::uint8_t* data, std::uint32_t length);
    std::shared_ptr<Session> Current() const;

    std::atomic<std::uint32_t> m_commandLock{0};
    std::mutex m_openMutex; // Open, Close and Reset one at a time
    mutable std::mutex m_sessionMutex;
    std::shared_ptr<Session> m_session;
};
