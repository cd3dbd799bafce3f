#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

class IFileOps;

struct ReplaceOptions {
    mode_t mode = 0600;      // of the new file
    bool waitForLock = true; // false: another writer holding the lock fails the write (Busy)
    bool makeFolder = false; // create the target's folder (0700, with its parents)
};

enum class ReplaceStatus {
    Replaced,   // the new contents are in place
    Unchanged,  // the contents were already right; nothing written
    Declined,   // the composer refused (it says why itself)
    NoFolder,   // the folder cannot be created
    Busy,       // another writer holds the lock and the options say not to wait
    NoLock,     // the lock file cannot be opened or locked
    NotWritten, // the temporary cannot be written in full
    NotRenamed, // the temporary cannot replace the file
};

struct ReplaceResult {
    ReplaceStatus status = ReplaceStatus::Replaced;
    int error = 0;                // errno of the failed step, when the system gave one
    bool folderNotSynced = false; // replaced, but the folder's entry may not be on the disk yet
    bool Ok() const { return status == ReplaceStatus::Replaced || status == ReplaceStatus::Unchanged; }
    // "cannot lock /x/y.lock: Permission denied" and the like; empty when Ok.
    std::string Text(const std::filesystem::path& target) const;
};

// Decides the new contents while the lock is held, so it may read the file first and keep
// what others wrote. Returns false to write nothing and fail (Declined); leaves text empty
// to keep the file as it is (Unchanged).
using ComposeContents = std::function<bool(std::optional<std::string>& text)>;

// Replace-and-rename, the one way the tool rewrites a file that readers must always find
// whole (profile, access-code table, the virtual scanner's state). Holding the advisory lock
// on "<target>.lock" from before the temporary is made until after the rename: removes the
// temporaries "<target>.tmp-*" left by writers that died (a live writer holds the lock, so
// any temporary seen under it is stale), composes, writes "<target>.tmp-XXXXXX" (mode,
// fsync), renames it over the target and syncs the folder. A failure leaves the old file and
// no temporary.
ReplaceResult ReplaceFile(const std::filesystem::path& target, const ComposeContents& compose,
                          const ReplaceOptions& options = {}, IFileOps* ops = nullptr);
ReplaceResult ReplaceFile(const std::filesystem::path& target, const std::string& text,
                          const ReplaceOptions& options = {}, IFileOps* ops = nullptr);

// Removes the temporaries "<target>.tmp-*" that writers which died left, for a reader that
// opens the file and may not write it for a long time. Never waits: while another holds the
// lock, a temporary may be that writer's own, and nothing is removed. Returns how many went.
int RemoveStaleTemporaries(const std::filesystem::path& target, IFileOps* ops = nullptr);

// "<target>.lock", the lock every writer of the target takes.
std::filesystem::path LockFileOf(const std::filesystem::path& target);

} // namespace platform
