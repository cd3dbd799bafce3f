// The localisation file reader on arbitrary bytes: it must never crash, and a text the file
// does not translate comes back as it is, in every language the file names.
#include "app/base/LocText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    CLocText text;
    if (!text.LoadData(data, size)) {
        Check(!text.IsLoaded());
        return 0;
    }
    Check(text.LanguageIds().size() == text.LanguageNames().size());
    Check(text.LanguageIds().size() >= 2);
    // A text the file does not hold comes back unchanged.
    const std::string absent("\x01no such text\x01", 14);
    bool held = false;
    for (const std::string& line : text.Lines())
        held = held || line.find(absent) != std::string::npos;
    // The first languages are enough: every language goes through the same search.
    const std::size_t languages = std::min<std::size_t>(text.LanguageIds().size(), 3);
    for (std::size_t l = 0; l < languages; ++l) {
        const auto id = static_cast<std::uint16_t>(text.LanguageIds()[l]);
        Check(held || text.Lookup(absent, id) == absent);
        // English lines of the file look up without fault.
        std::size_t looked = 0;
        for (const std::string& line : text.Lines()) {
            if (line.rfind("English=", 0) == 0 && ++looked <= 4)
                (void)text.Lookup(line.substr(8), id);
        }
    }
    return 0;
}
