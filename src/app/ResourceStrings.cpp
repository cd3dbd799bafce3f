/*
 * Looks the id up in a fixed table built on first use; an unlisted id gives nullopt rather than an
 * empty string.
 */
#include "app/ResourceStrings.h"

#include <map>

std::optional<std::string> LoadResourceString(int id)
{
    static const std::map<int, std::string> strings = {
        {IDS_ABOUTBOX, "&About 7010_7410_M840_845_850 Tool..."},
    };
    if (auto it = strings.find(id); it != strings.end())
        return it->second;
    return std::nullopt;
}
