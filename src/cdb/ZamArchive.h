#pragma once

#include "platform/Profile.h"

#include <cstdint>
#include <string>

// Named values kept in the tool's profile. Each remembers the value it was loaded with and
// is written back only when it has changed, so that saving many values at the end of a
// device cycle touches the profile only for those that really changed.
class CZamArchive {
public:
    virtual ~CZamArchive() = default;
    virtual int GetType() const { return 0; }
    virtual bool IsChanged() const { return false; }

    const std::string& GetSection() const { return m_section; }
    const std::string& GetKey() const { return m_key; }
    void SetEntry(const std::string& section, const std::string& key)
    {
        m_section = section;
        m_key = key;
    }

private:
    std::string m_section;
    std::string m_key;
};

class CZamArchiveLong : public CZamArchive {
public:
    int GetType() const override { return 1; }
    bool IsChanged() const override { return m_value != m_stored; }

    std::int32_t Get() const { return m_value; }
    void Set(std::int32_t value) { m_value = value; }
    // The value as last loaded from the profile.
    std::int32_t GetStored() const { return m_stored; }
    void SetLoaded(std::int32_t value) { m_value = m_stored = value; }

private:
    std::int32_t m_value = 0;
    std::int32_t m_stored = 0;
};

class CZamArchiveString : public CZamArchive {
public:
    int GetType() const override { return 2; }
    bool IsChanged() const override { return m_value != m_stored; }

    const std::string& Get() const { return m_value; }
    void Set(const std::string& value) { m_value = value; }
    const std::string& GetStored() const { return m_stored; }
    void SetLoaded(const std::string& value) { m_value = m_stored = value; }

private:
    std::string m_value;
    std::string m_stored;
};

// Read the profile entry (the default when absent) into value and stored value, remember
// section and key, and return the value.
std::int32_t LoadLong(CZamArchiveLong& value, const std::string& section, const std::string& key,
                      std::int32_t def, platform::CProfileStore& profile = platform::AppProfile());
std::string LoadString(CZamArchiveString& value, const std::string& section, const std::string& key,
                       const std::string& def, platform::CProfileStore& profile = platform::AppProfile());

// Write the value under its section and key when it differs from the loaded one; the loaded
// value is not updated, so a changed value is written at every save. Return false only when
// a write was needed and failed.
bool SaveLong(const CZamArchiveLong& value, platform::CProfileStore& profile = platform::AppProfile());
bool SaveString(const CZamArchiveString& value, platform::CProfileStore& profile = platform::AppProfile());
