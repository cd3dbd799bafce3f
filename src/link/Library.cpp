/*
 * Holds at most one loaded module and copies its path, or the tool's own version and legal texts,
 * into caller buffers. Attach and Detach move ownership of the module in and out.
 */
#include "link/Library.h"

#include "platform/ProgramPath.h"

#include <cstring>
#include <string>
#include <utility>

#ifndef KORVO_VERSION
#define KORVO_VERSION "0.0.0"
#endif

const char* const CLibrary::kLegalText = "Copyright (C) Norvane Electronics Inc.";

namespace {
bool CopyText(const std::string& text, char* buffer, std::size_t size)
{
    // The terminator needs room too: "0.0.0" takes 6 bytes. On failure the buffer is left
    // untouched.
    if (!buffer || text.size() + 1 > size)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}
} // namespace

bool CLibrary::Load(const char* fileName)
{
    // The old module goes first, so a failed load leaves none held.
    Free();
    if (fileName)
        m_module = platform::CSharedLibrary::Open(fileName);
    return IsLoaded();
}

void CLibrary::Free() { m_module.Unload(); }

std::size_t CLibrary::GetModulePath(char* buffer, std::size_t size)
{
    const std::string path = m_module ? m_module.Path() : platform::CurrentProgramPath().string();
    return !path.empty() && CopyText(path, buffer, size) ? path.size() : 0;
}

bool CLibrary::GetFileVersion(char* buffer, std::size_t size) { return CopyText(KORVO_VERSION, buffer, size); }

bool CLibrary::GetLegalText(char* buffer, std::size_t size) { return CopyText(kLegalText, buffer, size); }

bool CLibrary::Attach(platform::CSharedLibrary&& module)
{
    // On refusal the caller's module is not moved from and stays with the caller.
    if (m_module)
        return false;
    m_module = std::move(module);
    return true;
}

platform::CSharedLibrary CLibrary::Detach() { return std::move(m_module); }
