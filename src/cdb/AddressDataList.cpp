#include "cdb/AddressDataList.h"

#include "platform/TrustedFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

std::size_t CAddressDataList::LoadFile(const std::filesystem::path& path)
{
    // Only a regular file: a FIFO would block the open for ever and a device could feed an
    // endless line.
    std::string text;
    if (const int error = platform::ReadRegularFile(path, text); error != 0)
        throw static_cast<std::uint32_t>(error);

    std::size_t total = 0;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto record = std::make_unique<CAddressData>();
        record->ParseLine(line);
        total += record->GetTextByteCount();
        AddTail(std::move(record));
    }
    return total;
}
