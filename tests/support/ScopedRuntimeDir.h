#pragma once

#include <string>

namespace testsupport {

// Points XDG_RUNTIME_DIR at a fresh private folder for the life of the object, so the
// still-image sockets and lock files of a test never meet those of the user or of another
// test. Create it before starting threads that read the environment.
class ScopedRuntimeDir {
public:
    ScopedRuntimeDir();
    ~ScopedRuntimeDir();
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_saved;
    bool m_hadSaved = false;
};

} // namespace testsupport
