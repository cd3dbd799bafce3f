/*
 * Wraps a dlopen handle that one object owns at a time, and finds a library by trying a list of
 * places in order. LoadSharedLibrary builds the candidates from a SharedLibrarySearch, passes them
 * one by one to its open function and returns the first handle that is not null. The profile
 * lookup and the loading are functions in that struct, so a caller can replace either without
 * changing the order.
 */
#include "platform/SharedLibrary.h"

#include "platform/Profile.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace platform {

CSharedLibrary& CSharedLibrary::operator=(CSharedLibrary&& other) noexcept
{
    if (this != &other) {
        // Lets go of the library held so far; without the self check above, this would close the
        // very handle being moved.
        Unload();
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

void* CSharedLibrary::Symbol(const char* name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

CSharedLibrary CSharedLibrary::Open(const std::string& fileName)
{
    return CSharedLibrary(::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL));
}

std::string CSharedLibrary::Path() const
{
    link_map* map = nullptr;
    if (!m_handle || ::dlinfo(m_handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return map->l_name;
}

// Clearing the handle makes a second call, such as the destructor's after an explicit Unload, do
// nothing. Addresses got from Symbol must not be used after this.
void CSharedLibrary::Unload()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

SharedLibrarySearch SharedLibrarySearch::Default()
{
    SharedLibrarySearch s;
    s.machineValue = [](const std::string& section, const std::string& entry) -> std::optional<std::string> {
        std::string v = CMachineProfile(CMachineProfile::DefaultFile()).GetString(section, entry, "");
        if (v.empty())
            return std::nullopt;
        return v;
    };
    s.programFilesFolder = "/opt";
    s.commonFilesFolder = "/usr/local/lib";
    s.open = [](const std::string& candidate) { return ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL); };
    return s;
}

CSharedLibrary LoadSharedLibrary(const std::string& fileName, const SharedLibrarySearch& search)
{
    auto open = [&](const std::string& candidate) { return CSharedLibrary(search.open(candidate)); };
    if (fileName.find('/') != std::string::npos)
        return open(fileName);

    auto machine = [&](const char* section, const std::string& entry) -> std::optional<std::string> {
        if (!search.machineValue)
            return std::nullopt;
        return search.machineValue(section, entry);
    };
    // Names with a slash have returned above, so fileName is a bare name here and cannot replace
    // the folder it is joined to, as an absolute path would.
    auto under = [&](const std::filesystem::path& folder, const char* sub) {
        return (folder / sub / fileName).string();
    };

    // For libA.so with no machine values and the default folders, the list gets three entries:
    // under /opt, under /usr/local/lib and the bare name.
    std::vector<std::string> candidates;
    if (auto path = machine(kSharedFilesSection, fileName))
        candidates.push_back(*path);
    if (auto folder = machine(kSharedFilesSection, ""))
        candidates.push_back(*folder + "/" + fileName);
    if (search.programFilesFolder)
        candidates.push_back(under(*search.programFilesFolder, "Norvane Electronics/Shared Files"));
    if (auto folder = machine(kCurrentVersionSection, "ProgramFilesDir"))
        candidates.push_back(under(*folder, "Norvane Electronics/Shared Files"));
    if (search.commonFilesFolder)
        candidates.push_back(under(*search.commonFilesFolder, "Norvane Electronics"));
    if (auto folder = machine(kCurrentVersionSection, "CommonFilesDir"))
        candidates.push_back(under(*folder, "Norvane Electronics"));
    candidates.push_back(fileName);

    for (const std::string& c : candidates) {
        if (CSharedLibrary lib = open(c))
            return lib;
    }
    return {};
}

} // namespace platform
