/*
 * Supplies the settings and the arithmetic of the scale-rate adjustment, without talking to the
 * scanner. Settings are read as text, converted and checked before they are handed out, so the
 * edge searches can rely on their ranges. The measured lengths then pass through UsedLength, and
 * the resulting ratio through FactoryScaleFor, which gives the value to store or nothing. The only
 * shared state is the optional settings path, guarded by a mutex.
 */
#include "adjust/ScaleRate.h"

#include "app/base/KeyFile.h"
#include "link/CmdError.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

constexpr const char* kSection = "ScaleAdjust";

std::mutex g_fileMutex;
std::optional<std::filesystem::path> g_file;

std::string Value(const platform::CMachineProfile& file, const char* key, const char* def)
{
    std::string text = file.GetString(kSection, key, def);
    if (text.size() > 63)
        text.resize(63);
    return text;
}

// The leading decimal digits (with a sign), 0 when there are none; beyond int, its limit.
int Integer(const platform::CMachineProfile& file, const char* key, const char* def)
{
    const long v = std::strtol(Value(file, key, def).c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

ScaleAdjustSettings ReadScaleAdjustSettings(const std::filesystem::path& path)
{
    const platform::CMachineProfile file(path);
    ScaleAdjustSettings s;
    s.type = Integer(file, "EdgeSearchType", "1");
    s.slice = Integer(file, "EdgeSearchSlice", "50");
    s.start = Integer(file, "EdgeSearchStartLine", "30");
    s.end = Integer(file, "EdgeSearchEndLine", "50");
    s.span = Integer(file, "EdgeSearchSpanLine", "2");
    // Text without a leading number gives 0. The ratio made from it is then 0 as well, and
    // FactoryScaleFor refuses it.
    s.targetMm = std::strtod(Value(file, "MesurementLength", "277.5").c_str(), nullptr);
    // The searches compare samples from start - span to size - start - 1 + span.
    if (s.start < 0)
        throw CCmdError("ScaleAdjust: EdgeSearchStartLine " + std::to_string(s.start) + " is negative");
    if (s.span < 1)
        throw CCmdError("ScaleAdjust: EdgeSearchSpanLine " + std::to_string(s.span) + " is below 1");
    if (s.span > s.start)
        throw CCmdError("ScaleAdjust: EdgeSearchSpanLine " + std::to_string(s.span) +
                        " is greater than EdgeSearchStartLine " + std::to_string(s.start));
    return s;
}

std::filesystem::path ScaleAdjustSettingsFile()
{
    std::lock_guard lock(g_fileMutex);
    // The path is copied while the lock is held, so a later change by another thread does not
    // affect the caller's copy.
    return g_file ? *g_file : DefaultSettingsFile();
}

void SetScaleAdjustSettingsFile(std::optional<std::filesystem::path> file)
{
    std::lock_guard lock(g_fileMutex);
    g_file = std::move(file);
}

std::int32_t UsedLength(std::int32_t right, std::int32_t left)
{
    // With right = 3277 and left = -1, left counts as 4294967295 and 3277 is returned. On equal
    // values right is taken.
    return static_cast<std::uint32_t>(right) <= static_cast<std::uint32_t>(left) ? right : left;
}

std::optional<std::uint16_t> FactoryScaleFor(double ratio)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(ratio >= 0.99 && ratio <= 1.01))
        return std::nullopt;
    // The fraction is cut off: 0.99 gives 32440 and 1.01 gives 33095, so accepted values fit 16
    // bits.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(ratio * 32768) & 0xFFFF);
}
