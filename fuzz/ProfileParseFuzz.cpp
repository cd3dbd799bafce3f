// The profile file reader on arbitrary text: it must never crash, and whatever it accepts
// must survive a write and a re-read unchanged.
#include "platform/ProfileDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using platform::CProfileDocument;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The first two bytes give the lengths of a section and an entry name taken from the rest.
void SplitInput(std::string_view in, std::string& section, std::string& entry, std::string& value)
{
    if (in.size() < 2)
        return;
    const size_t a = static_cast<unsigned char>(in[0]) % 16, b = static_cast<unsigned char>(in[1]) % 16;
    in.remove_prefix(2);
    section = std::string(in.substr(0, a));
    in.remove_prefix(std::min(a, in.size()));
    entry = std::string(in.substr(0, b));
    in.remove_prefix(std::min(b, in.size()));
    value = std::string(in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Check(CProfileDocument::Unescape(CProfileDocument::EscapeValue(text)) == text);
    Check(CProfileDocument::Unescape(CProfileDocument::EscapeName(text)) == text);

    std::string section, entry, value;
    SplitInput(text, section, entry, value);

    auto doc = CProfileDocument::Parse(text);
    if (!doc)
        doc = CProfileDocument(); // a damaged file is replaced by an empty profile
    const std::string written = doc->Serialize();
    const auto reread = CProfileDocument::Parse(written);
    Check(reread && reread->Serialize() == written);
    Check(reread->Get(section, entry) == doc->Get(section, entry));

    doc->Set(section, entry, value);
    const auto changed = CProfileDocument::Parse(doc->Serialize());
    Check(changed && changed->Get(section, entry) == value);
    return 0;
}
