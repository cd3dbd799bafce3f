#pragma once

#include <bit>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace platform {

// A shared library loaded with dlopen, unloaded when the object ends.
class CSharedLibrary {
public:
    CSharedLibrary() = default;
    explicit CSharedLibrary(void* handle) : m_handle(handle) {}
    ~CSharedLibrary() { Unload(); }
    CSharedLibrary(CSharedLibrary&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    CSharedLibrary& operator=(CSharedLibrary&& other) noexcept;
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // dlopen(RTLD_NOW | RTLD_LOCAL) of a path or of a plain name (the dynamic linker's
    // search); empty when it does not load.
    static CSharedLibrary Open(const std::string& fileName);

    explicit operator bool() const { return m_handle != nullptr; }
    // The address of an entry, or null when the library has none of that name.
    void* Symbol(const char* name) const;
    // The entry as the function type the caller expects of it; null when absent. The
    // library's own declaration of the entry is the caller's to match.
    template <class Fn>
        requires std::is_function_v<std::remove_pointer_t<Fn>> && std::is_pointer_v<Fn>
    Fn Entry(const char* name) const
    {
        static_assert(sizeof(Fn) == sizeof(void*), "entry points are plain addresses");
        return std::bit_cast<Fn>(Symbol(name));
    }
    // The file the library was loaded from; empty when none is loaded.
    std::string Path() const;
    void Unload();

private:
    void* m_handle = nullptr;
};

// Where the maker's shared libraries are looked for. The machine-wide values live in the
// machine profile (Profile.h), with a section per registry key below HKEY_LOCAL_MACHINE\SOFTWARE.
struct SharedLibrarySearch {
    // A machine-wide string value, or nothing when the key or the value is absent or empty.
    std::function<std::optional<std::string>(const std::string& section, const std::string& entry)> machineValue;
    // The system's folders for programs and for files shared between programs (the shell's
    // special folders); nothing leaves that step out.
    std::optional<std::filesystem::path> programFilesFolder;
    std::optional<std::filesystem::path> commonFilesFolder;
    // Loads one candidate (a path, or a plain name for the system's own search); null on failure.
    std::function<void*(const std::string& candidate)> open;

    // Machine profile values, /opt and /usr/local/lib, dlopen(RTLD_NOW | RTLD_LOCAL).
    static SharedLibrarySearch Default();
};

inline constexpr const char* kSharedFilesSection = "Norvane Electronics Inc.\\Shared Files";
inline constexpr const char* kCurrentVersionSection = "Microsoft\\Windows\\CurrentVersion";

// Loads one of the maker's shared libraries; the first candidate that loads ends the search:
//   1. a name with a '/' is loaded by that path alone, and nothing else is tried;
//   2. the machine value of section kSharedFilesSection named like the file, as a full path;
//   3. that section's default value (entry ""), as a folder: <folder>/<file>;
//   4. <program files>/Norvane Electronics/Shared Files/<file>;
//   5. the same under the machine value "ProgramFilesDir" of kCurrentVersionSection;
//   6. <common files>/Norvane Electronics/<file>;
//   7. the same under the machine value "CommonFilesDir" of kCurrentVersionSection;
//   8. the plain file name (the dynamic linker's own search).
// Empty when nothing loads.
CSharedLibrary LoadSharedLibrary(const std::string& fileName,
                                 const SharedLibrarySearch& search = SharedLibrarySearch::Default());

} // namespace platform
