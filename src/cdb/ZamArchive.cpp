/*
 * Ties the named values to a profile store: loading sets an entry's section, key, value and stored
 * value together, and saving compares value with stored value to decide whether to write.
 */
#include "cdb/ZamArchive.h"

std::int32_t LoadLong(CZamArchiveLong& value, const std::string& section, const std::string& key,
                      std::int32_t def, platform::CProfileStore& profile)
{
    value.SetEntry(section, key);
    // SetLoaded sets both copies, so a default taken for an absent entry counts as unchanged and
    // is not written back.
    value.SetLoaded(profile.GetInt(section, key, def));
    return value.Get();
}

std::string LoadString(CZamArchiveString& value, const std::string& section, const std::string& key,
                       const std::string& def, platform::CProfileStore& profile)
{
    value.SetEntry(section, key);
    value.SetLoaded(profile.GetString(section, key, def));
    return value.Get();
}

bool SaveLong(const CZamArchiveLong& value, platform::CProfileStore& profile)
{
    if (!value.IsChanged())
        return true;
    return profile.WriteInt(value.GetSection(), value.GetKey(), value.Get());
}

bool SaveString(const CZamArchiveString& value, platform::CProfileStore& profile)
{
    if (!value.IsChanged())
        return true;
    return profile.WriteString(value.GetSection(), value.GetKey(), value.Get());
}
