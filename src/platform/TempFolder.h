#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The user's private temporary folder, home of the diagnostic log and every other temporary
// file of the tool: $TMPDIR when set (taken as the user's choice), else /tmp/korvotool-<uid>,
// created 0700 when absent. An existing /tmp/korvotool-<uid> that is not a real folder owned
// by the user, or that others may enter, is refused: one line on stderr and an empty result,
// since another user could otherwise plant or read our files there.
std::filesystem::path PrivateTempFolder();

// Creates dir (mode 0700) if absent and checks that it is a folder, not a link, owned by the
// effective user and closed to group and others. With tighten set, a folder of the user that
// others may enter is closed (0700) instead of refused. On refusal, whyNot says why.
bool EnsurePrivateFolder(const std::filesystem::path& dir, std::string& whyNot, bool tighten = false);

} // namespace platform
