/*
 * Rewrites a file by writing a temporary and renaming it over the target while a lock file is
 * held. All file access goes through the IFileOps passed in, or the default one. Each step that
 * fails returns at once with its own status, which ReplaceResult turns into a message. The lock
 * object is local to the function, so it outlives every step that follows it.
 */
#include "platform/ReplaceFile.h"

#include "platform/FileOps.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::filesystem::path LockFileOf(const std::filesystem::path& target)
{
    std::filesystem::path lock = target;
    // Appends to the file name itself, giving "a.ini.lock"; the "/=" operator would make a path
    // below the target.
    lock += ".lock";
    return lock;
}

std::string ReplaceResult::Text(const std::filesystem::path& target) const
{
    // An error of 0 means no reason is known, and strerror(0) would add a misleading "Success" to
    // the message.
    const std::string reason = error != 0 ? std::string(": ") + std::strerror(error) : std::string();
    switch (status) {
    case ReplaceStatus::Replaced:
    case ReplaceStatus::Unchanged: return {};
    case ReplaceStatus::Declined: return target.string() + " was not written";
    case ReplaceStatus::NoFolder: return "cannot create the folder of " + target.string() + reason;
    case ReplaceStatus::Busy: return "another change of " + target.string() + " is in progress";
    case ReplaceStatus::NoLock: return "cannot lock " + LockFileOf(target).string() + reason;
    case ReplaceStatus::NotWritten: return "cannot write a new " + target.string() + reason;
    case ReplaceStatus::NotRenamed: return "cannot replace " + target.string() + reason;
    }
    return {};
}

ReplaceResult ReplaceFile(const std::filesystem::path& target, const ComposeContents& compose,
                          const ReplaceOptions& options, IFileOps* ops)
{
    IFileOps& files = ops ? *ops : DefaultFileOps();
    // A bare file name has an empty parent, which cannot be opened as a folder, so the current
    // folder stands in for it.
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    ReplaceResult result;
    auto fail = [&](ReplaceStatus status, int error) {
        result.status = status;
        result.error = error;
        return result;
    };
    // Cleared before the step, here and below, so that a failure that sets no errno is reported as
    // 0 and not with the code of some earlier call.
    errno = 0;
    if (options.makeFolder && !files.MakeFolder(folder))
        return fail(ReplaceStatus::NoFolder, errno);
    CLockFile lock;
    switch (files.Lock(lock, LockFileOf(target), options.waitForLock)) {
    case CLockFile::Result::Acquired: break;
    case CLockFile::Result::HeldElsewhere: return fail(ReplaceStatus::Busy, 0);
    case CLockFile::Result::Failed: return fail(ReplaceStatus::NoLock, lock.Error());
    }
    files.RemoveTemporaries(target);
    std::optional<std::string> text;
    // A false return wins even if the composer has filled in text.
    if (!compose(text))
        return fail(ReplaceStatus::Declined, 0);
    if (!text) {
        result.status = ReplaceStatus::Unchanged;
        return result;
    }
    std::filesystem::path temp;
    errno = 0;
    if (!files.WriteTemp(target, *text, options.mode, temp))
        return fail(ReplaceStatus::NotWritten, errno);
    errno = 0;
    if (!files.Rename(temp, target)) {
        // Saved first, because removing the temporary may overwrite errno.
        const int err = errno;
        files.Remove(temp);
        return fail(ReplaceStatus::NotRenamed, err);
    }
    // The new contents are already in place by now, so a failed sync only sets a flag and Ok()
    // stays true.
    result.folderNotSynced = !files.SyncFolder(folder);
    return result;
}

int RemoveStaleTemporaries(const std::filesystem::path& target, IFileOps* ops)
{
    IFileOps& files = ops ? *ops : DefaultFileOps();
    CLockFile lock;
    // A lock that is held and one that cannot be taken both give 0, the same as finding nothing to
    // remove.
    if (files.Lock(lock, LockFileOf(target), false) != CLockFile::Result::Acquired)
        return 0;
    return files.RemoveTemporaries(target);
}

ReplaceResult ReplaceFile(const std::filesystem::path& target, const std::string& text,
                          const ReplaceOptions& options, IFileOps* ops)
{
    return ReplaceFile(
        target,
        [&](std::optional<std::string>& out) {
            // Always sets the text, so an empty string writes an empty file, and contents equal to
            // the old ones are still written rather than reported as Unchanged.
            out = text;
            return true;
        },
        options, ops);
}

} // namespace platform
