/*
 * Measures sensor profiles on a thread of its own, in step with a consumer that takes them one at
 * a time. MeasureOnce stores a profile and counts it as unshown; TakeProfile lowers the count and
 * raises m_measure, which lets Run go round again. m_measurement guards the scanner and m_mutex
 * the state shared with the consumer. Where both are needed, m_measurement is locked first, and
 * new code must keep that order to avoid a deadlock.
 */
#include "tooldlg/MoniSnsWorker.h"

#include "Scanner/Scanner.h"
#include "app/base/Log.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tooldlg/ADConPoll.h"

MonitorSettings ScannerMonitorSettings(const CScanner& scanner)
{
    return {scanner.xResolution, scanner.channels, scanner.scanMode};
}

bool ShadingUsable(const CScanner& scanner)
{
    const CSumBuf& shading = scanner.GetProfile(CScanner::Profile::Shading);
    // For a width of 1000, three channels and both sides, 6000 coefficients are wanted; any other
    // count makes the correction unusable.
    const long long wanted = static_cast<long long>(scanner.width) * scanner.channels * (scanner.duplex != 0 ? 2 : 1);
    return shading.GetSize() != 0 && static_cast<long long>(shading.GetSize()) == wanted;
}

CMoniSnsWorker::~CMoniSnsWorker() { Stop(); }

void CMoniSnsWorker::Start(CScanner& scanner, const MonitorSettings& settings)
{
    // Joins an earlier thread first: assigning to a std::thread that is still joinable ends the
    // program.
    Stop();
    {
        std::lock_guard lk(m_mutex);
        m_stop = false;
        m_measure = true; // the first measurement starts at once
        m_unshown = 0;
        m_settings = settings;
        m_loss.reset();
    }
    // The thread keeps a reference, so the scanner must outlive it until Stop returns.
    m_thread = std::thread([this, &scanner] { Run(scanner); });
}

void CMoniSnsWorker::Stop()
{
    {
        std::lock_guard lk(m_mutex);
        // Set under the mutex so that the worker cannot miss the wake between testing its
        // condition and going to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CMoniSnsWorker::SetSettings(const MonitorSettings& settings)
{
    std::lock_guard lk(m_mutex);
    m_settings = settings;
}

std::optional<MonitorProfile> CMoniSnsWorker::TakeProfile()
{
    std::optional<MonitorProfile> out;
    {
        std::lock_guard lk(m_mutex);
        if (m_unshown == 0)
            return out;
        --m_unshown;
        // Copied, not moved, because a later failed measurement takes its length from m_profile.
        out = m_profile;
        m_measure = true;
    }
    m_wake.notify_all();
    return out;
}

std::optional<CCmdError> CMoniSnsWorker::TakeLoss()
{
    std::lock_guard lk(m_mutex);
    return std::exchange(m_loss, std::nullopt);
}

long long CMoniSnsWorker::Measured() const
{
    std::lock_guard lk(m_mutex);
    return m_measured;
}

void CMoniSnsWorker::Run(CScanner& scanner)
{
    platform::IClock& clock = platform::GetClock();
    {
        std::lock_guard measuring(m_measurement);
        std::lock_guard lk(m_mutex);
        scanner.scanMode = m_settings.scanMode;
    }
    bool failing = false;
    for (;;) {
        {
            // The measure event, and no profile of older settings still to be shown: waiting
            // for that here, before the measurement lock, keeps the dialog's thread (which
            // takes that lock) free to show it.
            std::unique_lock lk(m_mutex);
            clock.WaitUntil(lk, m_wake, platform::IClock::Forever,
                            [&] { return m_stop || (m_measure && m_unshown == 0); });
            if (m_stop)
                return;
            m_measure = false;
        }
        if (!MeasureOnce(scanner, failing))
            return;
    }
}

bool CMoniSnsWorker::MeasureOnce(CScanner& scanner, bool& failing)
{
    std::lock_guard measuring(m_measurement);
    MonitorProfile p;
    {
        std::lock_guard lk(m_mutex);
        p.settings = m_settings;
    }
    // Also undoes changes the dialog made to these fields between measurements.
    if (ScannerMonitorSettings(scanner) != p.settings) {
        scanner.xResolution = p.settings.resolution;
        scanner.channels = p.settings.channels;
        scanner.scanMode = p.settings.scanMode;
        m_shadingUsable.store(ShadingUsable(scanner));
    }
    const bool paperWhite = platform::AppProfile().GetInt(kSection, kPaperWhiteEntry, 0) != 0;
    try {
        if (paperWhite)
            scanner.MeasurePaperWhite(p.values);
        else
            scanner.MeasureForLamp(p.values);
        failing = false;
    } catch (const CCmdError& e) {
        // The thread ends after this, but Running() stays true until Stop joins it.
        if (IsScannerLost(e)) {
            LogPrintf("Sensor monitor: the scanner is gone, measuring ends: %s\n", e.what());
            std::lock_guard lk(m_mutex);
            m_loss = e;
            return false;
        }
        // The display goes on with a flat profile; a run of failures is logged once.
        if (!failing)
            LogPrintf("Sensor monitor: measurement failed, a flat profile is shown: %s\n", e.what());
        failing = true;
        // With no values at all, the last profile's length is used so that the graph keeps its
        // width.
        if (p.values.GetSize() == 0) {
            std::lock_guard lk(m_mutex);
            p.values.SetSize(m_profile.values.GetSize());
        }
        p.values.Fill(0);
        p.values.SetLineCount(1);
    }
    std::lock_guard lk(m_mutex);
    m_profile = std::move(p);
    ++m_unshown;
    ++m_measured;
    return true;
}
