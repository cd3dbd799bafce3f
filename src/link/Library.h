#pragma once

#include <cstddef>

// A loadable module (dlopen). Without a module attached, the version and legal texts are
// those of the tool itself, compiled in.
class CLibrary {
public:
    CLibrary() = default;
    virtual ~CLibrary();
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    // Loads the module (dropping one held before) and keeps its handle; null on failure.
    virtual void* Load(const char* fileName);
    virtual void Free();
    virtual void* GetProcAddress(const char* name);
    // The path of the held module, or of the tool's executable when none is held, as a
    // zero-terminated string. Returns its length, 0 when it does not fit or is unknown.
    virtual std::size_t GetModulePath(char* buffer, std::size_t size);
    // The tool's version ("FileVersion") and copyright ("LegalCopyright") texts. False when
    // the buffer is too small.
    virtual bool GetFileVersion(char* buffer, std::size_t size);
    virtual bool GetLegalText(char* buffer, std::size_t size);
    // Takes the handle only when none is held.
    virtual bool Attach(void* handle);
    // Returns the handle and forgets it (without unloading).
    virtual void* Detach();

    void* GetHandle() const { return m_handle; }

    static const char* const kLegalText;

private:
    void* m_handle = nullptr;
};
