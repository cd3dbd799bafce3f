/*
 * Swaps XDG_RUNTIME_DIR for a new temporary folder, then restores or unsets it and deletes the
 * folder.
 */
#include "support/ScopedRuntimeDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

ScopedRuntimeDir::ScopedRuntimeDir()
{
    // Copied at once, since setenv may invalidate getenv's pointer.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        m_saved = old;
        m_hadSaved = true;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "korvo-rt-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
    ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
}

ScopedRuntimeDir::~ScopedRuntimeDir()
{
    if (m_hadSaved)
        ::setenv("XDG_RUNTIME_DIR", m_saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    // Keeps a filesystem error from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace testsupport
