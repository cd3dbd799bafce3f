#include "link/Library.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#ifndef KORVO_VERSION
#define KORVO_VERSION "0.0.0"
#endif

const char* const CLibrary::kLegalText = "Copyright (C) Norvane Electronics Inc.";

namespace {
bool CopyText(const char* text, char* buffer, std::size_t size)
{
    const std::size_t n = std::strlen(text);
    if (!buffer || n + 1 > size)
        return false;
    std::memcpy(buffer, text, n + 1);
    return true;
}
} // namespace

CLibrary::~CLibrary() { Free(); }

void* CLibrary::Load(const char* fileName)
{
    Free();
    if (fileName)
        m_handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    return m_handle;
}

void CLibrary::Free()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

void* CLibrary::GetProcAddress(const char* name)
{
    return m_handle && name ? ::dlsym(m_handle, name) : nullptr;
}

std::size_t CLibrary::GetModulePath(char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return 0;
    if (m_handle) {
        link_map* map = nullptr;
        if (::dlinfo(m_handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
            return 0;
        return CopyText(map->l_name, buffer, size) ? std::strlen(buffer) : 0;
    }
    const ssize_t n = ::readlink("/proc/self/exe", buffer, size - 1);
    if (n <= 0 || std::size_t(n) >= size - 1)
        return 0;
    buffer[n] = '\0';
    return std::size_t(n);
}

bool CLibrary::GetFileVersion(char* buffer, std::size_t size) { return CopyText(KORVO_VERSION, buffer, size); }

bool CLibrary::GetLegalText(char* buffer, std::size_t size) { return CopyText(kLegalText, buffer, size); }

bool CLibrary::Attach(void* handle)
{
    if (m_handle)
        return false;
    m_handle = handle;
    return true;
}

void* CLibrary::Detach()
{
    void* h = m_handle;
    m_handle = nullptr;
    return h;
}
