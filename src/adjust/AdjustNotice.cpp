/*
 * Puts an adjustment's messages in a top-most box, names its debug files and formats text.
 * Translation happens on the ShowAdjustMessage path alone, which then uses ShowAdjustMeasurement
 * for the box.
 */
#include "adjust/AdjustNotice.h"

#include "app/base/Log.h"
#include "app/base/LocText.h"
#include "platform/TempFolder.h"
#include "ui/MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void ShowAdjustMeasurement(const std::string& text)
{
    ui::MessageBox(nullptr, text, ui::ApplicationName(), ui::MB_OK | ui::MB_TOPMOST);
}

void ShowAdjustMessage(const std::string& english) { ShowAdjustMeasurement(LocalText(english)); }

std::filesystem::path AdjustDebugFile(const char* name)
{
    const std::filesystem::path folder = platform::PrivateTempFolder();
    if (folder.empty()) {
        LogPrintf("No private temporary folder: %s not written\n", name);
        return {};
    }
    return folder / name;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The first vsnprintf, which measures the length, uses up args, so the second needs its own
    // copy. An empty result or a formatting error (n of 0 or less) gives an empty string.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}
