// Sense data as a device returns it, of any length and content: the view must never read
// past the bytes, must offer exactly the fields that fit, and the command error built
// from the same bytes must agree with it and always have a message.
#include "link/CmdError.h"
#include "link/SenseView.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const CSenseView view(bytes);
    for (const CSenseView::Field& f : CSenseView::kFields) {
        const auto value = view.Get(f);
        Check(value.has_value() == (f.offset + f.width <= size));
        if (value)
            Check((*value << __builtin_ctz(f.mask) & ~f.mask) == 0);
    }
    Check(view.AscAscq().has_value() == (size >= 14));

    const CCmdError error = CCmdError::FromSense(bytes);
    Check(error.HasRequestImage());
    // The error keeps at most 14 bytes, zero-filled past what the device sent.
    const CSenseView kept(std::span<const std::uint8_t>(error.GetData() + CCmdError::kSenseOffset, CCmdError::kSenseSize));
    Check(error.GetSenseKey() == view.SenseKey().value_or(0));
    Check(error.GetAsc() == view.Asc().value_or(0) && error.GetAscq() == view.Ascq().value_or(0));
    Check(error.GetIli() == view.Ili());
    Check(error.GetInformation() == kept.Information().value_or(0));
    Check(!error.GetMessageText().empty());
    return 0;
}
