#pragma once

#include "platform/SharedLibrary.h"

#include <cstddef>

// A loadable module. Without a module attached, the version and legal texts are those of
// the tool itself, compiled in.
class CLibrary {
public:
    CLibrary() = default;
    virtual ~CLibrary() = default;
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    // Loads the module (dropping one held before) and keeps it; false on failure.
    virtual bool Load(const char* fileName);
    virtual void Free();
    // The entry as the caller's function type (e.g. `GetProcAddress<int (*)(int)>("f")`);
    // null when no module is held or it has no such entry.
    template <class Fn>
    Fn GetProcAddress(const char* name) const
    {
        return name ? m_module.Entry<Fn>(name) : nullptr;
    }
    // The path of the held module, or of the tool's executable when none is held, as a
    // zero-terminated string. Returns its length, 0 when it does not fit or is unknown.
    virtual std::size_t GetModulePath(char* buffer, std::size_t size);
    // The tool's version ("FileVersion") and copyright ("LegalCopyright") texts. False when
    // the buffer is too small.
    virtual bool GetFileVersion(char* buffer, std::size_t size);
    virtual bool GetLegalText(char* buffer, std::size_t size);
    // Takes the module only when none is held.
    virtual bool Attach(platform::CSharedLibrary&& module);
    // Returns the module and forgets it (without unloading).
    virtual platform::CSharedLibrary Detach();

    bool IsLoaded() const { return static_cast<bool>(m_module); }

    static const char* const kLegalText;

private:
    platform::CSharedLibrary m_module;
};
