#pragma once

#include "cdb/MsgBuffer.h"
#include "platform/LockFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>

// What the transport itself saw when a command failed, beside any sense data: the device
// was not open or had gone, the driver or its socket ended the connection, nothing
// answered in time, or the system refused the call (with its errno).
enum class LinkFault : std::uint8_t {
    None,         // the transport delivered the command; the device answered
    NotOpen,      // no device was open (never opened, closed, or closed while the command ran)
    NoDevice,     // the device has left the bus
    Disconnected, // the driver's connection (e.g. its socket) ended
    Timeout,      // the device or driver did not answer in time
    Refused,      // the driver refused the request record
    SystemError,  // a system call failed; see GetSystemError
    Failed,       // the still-image layer failed without saying why
    InUse,        // another program (or another user in this one) holds the device
};

// A failed scanner command (or a software failure on the way), thrown and caught by value.
// It carries the failed request's status block (and so the device's sense data), the
// user-facing texts, and what failed: the command's name and the transport's own result.
// It is also a message, so it can travel through the scan pipeline's queues (kind 4).
//
// The bytes are one of: empty (text-only error, or a transport fault without sense), the
// 80-byte image of an execute-SCSI request block (status at 1, host-adapter status at 22,
// target status at 23, 14 sense bytes at 64), or a 4-byte code (no sense data).
class CCmdError : public CMsgBuffer, public std::exception {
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
    static CCmdError FromSense(std::span<const std::uint8_t> sense);
    // A 32-bit code of an internal sequence; no sense data.
    explicit CCmdError(std::uint32_t code);
    // A text-only error.
    explicit CCmdError(std::string text);
    explicit CCmdError(const char* text) : CCmdError(std::string(text)) {}
    // The transport could not deliver the command: no sense data, the fault says why.
    CCmdError(LinkFault fault, std::string command, int systemError = 0);

    CCmdError(const CCmdError&) = default;
    CCmdError& operator=(const CCmdError&) = default;
    CCmdError(CCmdError&&) noexcept = default;
    CCmdError& operator=(CCmdError&&) noexcept = default;
    ~CCmdError() override = default;

    int GetKind() const override { return kKind; }
    // The command, the transport's result and the sense fields, for logs (not localised).
    const char* what() const noexcept override { return m_what.c_str(); }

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

    // The localised message for the user, with " - " and the extra text appended. A
    // transport fault gives the fault's own text: what the device said, if anything, did
    // not come from a device that was reached.
    std::string GetMessageText() const;
    const std::string& GetExtraText() const { return m_extraText; }
    void SetExtraText(std::string text);
    // Drops the bytes and the message text.
    void Clear();

    // What failed: the command's name ("TestUnitReady", "command 28h", ...).
    const std::string& GetCommand() const { return m_command; }
    void SetCommand(std::string name);
    LinkFault GetLinkFault() const { return m_fault; }
    void SetLinkFault(LinkFault fault, int systemError = 0);
    int GetSystemError() const { return m_systemError; }

    // Who holds the device of an InUse fault, when known, and the device's name as the user
    // knows it ("NORVANE QF-7410A USB"). The message then names both.
    void SetHolder(std::optional<platform::LockHolder> holder, std::string device);
    const std::optional<platform::LockHolder>& GetHolder() const { return m_holder; }
    const std::string& GetHeldDevice() const { return m_heldDevice; }

    // The fault's user text (before localisation); empty for LinkFault::None.
    static const char* LinkFaultText(LinkFault fault);

private:
    void UpdateWhat();

    std::string m_messageText;
    std::string m_extraText;
    std::string m_command;
    LinkFault m_fault = LinkFault::None;
    int m_systemError = 0;
    std::optional<platform::LockHolder> m_holder;
    std::string m_heldDevice;
    std::string m_what;
};

// The name a transport gives a command block it sends ("command 28h").
std::string CommandBlockName(std::span<const std::uint8_t> cdb);

// Runs `work`; returns the command error it threw, or nothing when it succeeded. Other
// exceptions pass through. The caller must look at the result: code that means to go on
// regardless uses IgnoreCmdError, which leaves a trace.
template <class Work>
[[nodiscard]] std::optional<CCmdError> CatchCmdError(Work&& work)
{
    try {
        std::forward<Work>(work)();
    } catch (CCmdError& e) {
        return std::optional<CCmdError>(std::move(e));
    }
    return std::nullopt;
}

// Writes a tolerated command error to the diagnostic log: what the caller was doing, the
// command and the text.
void LogIgnoredCmdError(const char* doing, const CCmdError& error);

// Runs `work` for an operation that tolerates a failure: a command error is logged (with
// `doing`, what the caller was doing) and dropped. True when `work` succeeded.
template <class Work>
bool IgnoreCmdError(const char* doing, Work&& work)
{
    if (auto error = CatchCmdError(std::forward<Work>(work))) {
        LogIgnoredCmdError(doing, *error);
        return false;
    }
    return true;
}
