/*
 * Turns a lock name into a file in a private folder of the user and locks that file through a
 * CLockFile. The constructor settles the folder, TryAcquire derives the file from it, and the
 * destructor gives the lock back. A lock held elsewhere is an ordinary answer and is not logged.
 */
#include "platform/NamedLock.h"

#include "platform/PlatformLog.h"
#include "platform/TempFolder.h"

#include <cstdlib>
#include <cstring>

namespace platform {

CNamedLock::CNamedLock(std::string name, std::filesystem::path folder)
    : m_name(std::move(name)), m_folder(folder.empty() ? DefaultFolder() : std::move(folder))
{
}

CNamedLock::~CNamedLock()
{
    Release();
}

std::filesystem::path CNamedLock::DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        std::string whyNot;
        // The reason in whyNot is dropped, since a refused runtime folder just leads to the
        // temporary one.
        if (EnsurePrivateFolder(runtime, whyNot))
            return runtime;
    }
    return PrivateTempFolder();
}

std::string CNamedLock::FileNameFor(const std::string& name)
{
    std::string file = name;
    for (char& c : file) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == ' ' || c == '.' || c == '_' || c == '-';
        // "dev/usb:1" becomes "dev_usb_1.lock"; a slash left in place would lead into another
        // folder.
        if (!ok)
            c = '_';
    }
    return file + ".lock";
}

std::filesystem::path CNamedLock::File() const
{
    return m_folder / FileNameFor(m_name);
}

CNamedLock::Result CNamedLock::TryAcquire()
{
    if (IsHeld())
        return Result::Acquired;
    if (m_folder.empty())
        return Result::Failed; // no private folder; TempFolder has said why
    const std::filesystem::path file = File();
    switch (m_lock.TryLock(file)) {
    case CLockFile::Result::Acquired: return Result::Acquired;
    case CLockFile::Result::HeldElsewhere: return Result::HeldElsewhere;
    case CLockFile::Result::Failed: break;
    }
    PlatformLog("Lock %s: cannot lock %s: %s", m_name.c_str(), file.c_str(), std::strerror(m_lock.Error()));
    return Result::Failed;
}

void CNamedLock::Release()
{
    // Unlock does nothing when no lock is held, so Release can be repeated.
    m_lock.Unlock();
}

} // namespace platform
