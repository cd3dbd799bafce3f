#pragma once

#include "link/CmdError.h"
#include "pipeline/core/SumBuf.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

class CScanner;

// What the sensor monitor's measurements are to use.
struct MonitorSettings {
    static constexpr std::int32_t kModeLit = 253;
    static constexpr std::int32_t kModeDark = 255;
    std::uint16_t resolution = 300;
    std::uint16_t channels = 1;
    std::int32_t scanMode = kModeLit;
    bool operator==(const MonitorSettings&) const = default;
};

// The scanner's scan settings as a monitor setting.
MonitorSettings ScannerMonitorSettings(const CScanner& scanner);
// Whether the scanner holds shading coefficients for its current width, channels and sides.
bool ShadingUsable(const CScanner& scanner);

// One measured profile and the settings it was measured with.
struct MonitorProfile {
    CSumBuf values;
    MonitorSettings settings;
};

// The sensor monitor's measuring thread: one line-average profile after another, each when
// the dialog has taken the one before. New settings reach the scanner only once every
// profile measured with the old ones has been taken. Every wait also wakes on Stop, which
// joins the thread. A scanner that is gone ends the measuring; the loss is kept for the
// dialog. Any other failed measurement gives a profile of zeros, and measuring goes on.
class CMoniSnsWorker {
public:
    // The profile value that makes the measurements use a fed sheet.
    static constexpr const char* kSection = "MoniSns";
    static constexpr const char* kPaperWhiteEntry = "Ugoke";

    CMoniSnsWorker() = default;
    ~CMoniSnsWorker();
    CMoniSnsWorker(const CMoniSnsWorker&) = delete;
    CMoniSnsWorker& operator=(const CMoniSnsWorker&) = delete;

    void Start(CScanner& scanner, const MonitorSettings& settings);
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // The settings the next measurement is to use.
    void SetSettings(const MonitorSettings& settings);

    // The newest profile when one has not been taken yet; taking it starts the next
    // measurement.
    std::optional<MonitorProfile> TakeProfile();
    std::optional<CCmdError> TakeLoss();

    // Held by whoever uses the scanner's setting record (the worker while it measures).
    std::mutex& MeasurementLock() { return m_measurement; }
    bool ShadingFlag() const { return m_shadingUsable.load(); }
    void SetShadingFlag(bool usable) { m_shadingUsable.store(usable); }
    // Profiles measured since the start.
    long long Measured() const;

private:
    void Run(CScanner& scanner);
    // One measurement with the lock held; false when the scanner is gone.
    bool MeasureOnce(CScanner& scanner, bool& failing);

    std::mutex m_measurement;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_measure = false; // the measure event (reset when the worker takes it)
    int m_unshown = 0;
    long long m_measured = 0;
    MonitorSettings m_settings;
    MonitorProfile m_profile;
    std::optional<CCmdError> m_loss;
    std::atomic<bool> m_shadingUsable{false};
    std::thread m_thread;
};
