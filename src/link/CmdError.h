#pragma once

#include "cdb/MsgBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

// A failed scanner command (or a software failure on the way), with the failed request's
// status block and a user-facing message. It is thrown by pointer (`throw new CCmdError(...)`)
// and the catcher owns it: take it over with TakeCmdError / CmdErrorPtr so it cannot leak.
// It is also a message, so it can travel through the scan pipeline's queues.
//
// The bytes are one of: empty (text-only error), the 80-byte image of an execute-SCSI request
// block (status at 1, host-adapter status at 22, target status at 23, 14 sense bytes at 64),
// or a 4-byte code (no sense data).
class CCmdError : public CMsgBuffer {
public:
    static constexpr int kKind = 4;
    static constexpr std::size_t kRequestImageSize = 80;
    static constexpr std::size_t kStatusOffset = 1;
    static constexpr std::size_t kHostStatusOffset = 22;
    static constexpr std::size_t kTargetStatusOffset = 23;
    static constexpr std::size_t kSenseOffset = 64;
    static constexpr std::size_t kSenseSize = 14;
    static constexpr std::uint8_t kStatusCompleted = 1;
    static constexpr std::uint8_t kStatusError = 4;

    using Sense = std::array<std::uint8_t, kSenseSize>;

    CCmdError() = default;
    // From a failed request block image (the ASPI-style path): the 80 bytes are copied.
    explicit CCmdError(std::span<const std::uint8_t, kRequestImageSize> requestImage);
    // From the device's sense data (the still-image path): an image with status 4 and the
    // sense bytes (at most 14 are used) at their place.
    CCmdError(const std::uint8_t* sense, std::size_t length);
    // A 32-bit code of an internal sequence; no sense data.
    explicit CCmdError(std::uint32_t code);
    // A text-only error.
    explicit CCmdError(std::string text);

    int GetKind() const override { return kKind; }

    bool HasRequestImage() const { return GetSize() == kRequestImageSize; }
    Sense GetSense() const; // all zero without a request image
    unsigned GetSenseKey() const;
    unsigned GetAsc() const;
    unsigned GetAscq() const;
    unsigned GetAscAscq() const { return GetAsc() * 256 + GetAscq(); }
    bool Matches(unsigned senseKey, unsigned asc, unsigned ascq) const;
    bool Matches(unsigned senseKey, std::uint16_t ascAscq) const;
    std::uint32_t GetInformation() const; // 0 without a request image
    bool GetIli() const;

    // The localised message for the user, with " - " and the extra text appended.
    std::string GetMessageText() const;
    const std::string& GetExtraText() const { return m_extraText; }
    void SetExtraText(std::string text) { m_extraText = std::move(text); }
    // Drops the bytes and the message text.
    void Clear();

private:
    std::string m_messageText;
    std::string m_extraText;
};

// Owner of a caught command error: `catch (CCmdError* e) { CmdErrorPtr err = TakeCmdError(e); ... }`.
using CmdErrorPtr = std::unique_ptr<CCmdError>;

inline CmdErrorPtr TakeCmdError(CCmdError* e)
{
    return CmdErrorPtr(e);
}

// Runs `work`; returns the command error it threw (owned), or null when it succeeded. Other
// exceptions pass through. For the operations that tolerate a failure.
template <class Work>
CmdErrorPtr CatchCmdError(Work&& work)
{
    try {
        std::forward<Work>(work)();
    } catch (CCmdError* e) {
        return TakeCmdError(e);
    }
    return nullptr;
}
