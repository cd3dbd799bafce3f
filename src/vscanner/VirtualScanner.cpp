/*
 * Runs SCSI commands against a simulated scanner and tracks when the device leaves and comes back.
 * Run applies a due arrival, turns a command away if the firmware is busy or an injected fault
 * matches (REQUEST SENSE aside), then dispatches it. One mutex guards the device parts and the
 * listener table, so commands, scenario controls and inspection calls exclude each other. Presence
 * changes are gathered under the mutex and delivered by NotifyPresence after its release. No
 * background thread is started here: a pending arrival takes effect when a later call looks for
 * it.
 */
#include "vscanner/VirtualScanner.h"

#include "vscanner/CommandDispatcher.h"
#include "vscanner/DeviceParts.h"
#include "vscanner/StateFile.h"

#include <algorithm>

namespace vscanner {

namespace {

// One dispatcher serves all scanner objects and is built on first use, which C++ makes
// thread-safe. Each scanner has its own mutex, so two of them can be in Dispatch at once;
// per-device state belongs in DeviceParts, not in the dispatcher.
const CCommandDispatcher& Dispatcher()
{
    static const CCommandDispatcher dispatcher;
    return dispatcher;
}

constexpr std::uint8_t kRequestSense = 0x03;

} // namespace

CVirtualScanner::CVirtualScanner(const ScannerConfig& config, platform::IClock* clock)
    : m_config(config), m_clock(clock), m_parts(std::make_unique<DeviceParts>(config))
{
    m_parts->PowerOn();
}

CVirtualScanner::~CVirtualScanner() = default;

// A null clock selects the platform's clock. Passing one in lets the caller control busy times,
// resets and waits.
platform::IClock& CVirtualScanner::Clock() const
{
    return m_clock != nullptr ? *m_clock : platform::GetClock();
}

// Brings the device back if its pending arrival is due. The caller must hold m_mutex, and must
// hand the returned changes to NotifyPresence after releasing it. The result is empty or holds a
// single arrival.
std::vector<PresenceState> CVirtualScanner::UpdatePresenceLocked()
{
    std::vector<PresenceState> changes;
    if (m_parts->firmware.ArriveIfDue(Clock().Now(), m_parts->flash.MainImageValid())) {
        // The returning device starts from a power-on of its parts before anyone is told that it
        // is present.
        m_parts->PowerOn();
        changes.push_back({true, m_parts->firmware.Generation()});
        m_presenceCv.notify_all();
    }
    return changes;
}

// Calls the listeners for each change, in order. It takes m_mutex itself, so it must be called
// with the mutex released.
void CVirtualScanner::NotifyPresence(std::vector<PresenceState> changes)
{
    if (changes.empty()) {
        return;
    }
    std::vector<PresenceListener> listeners;
    {
        // The listeners are copied so that the calls run without the lock; a listener may then
        // call back into the scanner or remove itself. One removed by another thread after this
        // copy can still receive this round of changes.
        std::lock_guard lk(m_mutex);
        for (const auto& [id, l] : m_listeners) {
            listeners.push_back(l);
        }
    }
    for (const auto& c : changes) {
        for (const auto& l : listeners) {
            l(c);
        }
    }
}

CommandResult CVirtualScanner::Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                       std::size_t dataInLength)
{
    return Run(cdb, dataOut, dataInLength, {});
}

// Same as Execute, but the data ends up in the caller's buffer. The buffer is lent to the handler,
// which may fill it directly, and its size is also the data-in length of the command.
CommandResult CVirtualScanner::ExecuteInto(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                           std::span<std::uint8_t> dataIn)
{
    CommandResult result = Run(cdb, dataOut, dataIn.size(), dataIn);
    // What a handler put into its own vector (every command but READ of image data).
    if (!result.dataIn.empty()) {
        std::copy(result.dataIn.begin(), result.dataIn.end(), dataIn.begin());
        // From here the count alone describes the data. The vector is emptied so that the bytes
        // are not delivered twice.
        result.dataInPlaced = result.dataIn.size();
        result.dataIn.clear();
    }
    return result;
}

CommandResult CVirtualScanner::Run(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                   std::size_t dataInLength, std::span<std::uint8_t> lent)
{
    CommandResult result;
    std::vector<PresenceState> changes;
    {
        // Held for the whole command, so no scenario control can change the device halfway through
        // a handler.
        std::lock_guard lk(m_mutex);
        DeviceParts& p = *m_parts;
        // Done before the presence test, so a command sent just when a reset ends already finds
        // the device back.
        changes = UpdatePresenceLocked();
        if (!p.firmware.IsPresent()) {
            // This sense goes only into the result. It is not stored for a later REQUEST SENSE,
            // since no device was there to record it.
            result.noDevice = true;
            result.status = ScsiStatus::CheckCondition;
            result.sense = FormatSense(sense::kNotReady);
        } else {
            // The time is read once, so the busy check and the handler work with the same instant.
            CommandContext ctx{cdb, dataOut, dataInLength, {}, Clock().Now(), lent};
            // Remembered so that a departure or other presence change made by the handler can be
            // noticed after dispatch.
            const std::uint64_t generation = p.firmware.Generation();
            try {
                // REQUEST SENSE skips both the busy check and the injected faults, so the host can
                // still ask why the previous command failed.
                const bool requestSense = !cdb.empty() && cdb[0] == kRequestSense;
                if (!requestSense) {
                    // Busy comes before the fault lookup, so a command refused as busy never
                    // reaches the fault table.
                    if (p.firmware.IsBusy(ctx.now)) {
                        throw CSenseError(sense::kBecomingReady);
                    }
                    const std::uint8_t opcode = cdb.empty() ? 0 : cdb[0];
                    // A matching fault replaces the command: the handler does not run and leaves
                    // no side effects.
                    if (auto fault = p.faults.Check(opcode, CCommandDispatcher::SubCode(cdb))) {
                        // Only some faults carry a diagnostic code; the others leave the last
                        // stored one in place.
                        if (fault->diagnostic) {
                            p.diagnostic = *fault->diagnostic;
                        }
                        throw CSenseError(fault->sense);
                    }
                }
                Dispatcher().Dispatch(p, ctx);
                result.dataIn = std::move(ctx.dataIn);
            } catch (const CSenseError& e) {
                result.status = ScsiStatus::CheckCondition;
                result.sense = FormatSense(e.Code(), e.Information(), e.Ili());
                // Data gathered before the error is still returned, cut to what the host asked
                // for: 100 bytes against a request of 64 leave 64. A shorter result keeps its
                // length.
                ctx.dataIn.resize(std::min(ctx.dataIn.size(), dataInLength));
                result.dataIn = std::move(ctx.dataIn);
                // Kept on the device so that it outlives this command and can be fetched
                // afterwards.
                p.senseData.Set(result.sense);
            }
            // Read after both outcomes, so bytes a handler placed in the lent buffer before
            // failing are counted too.
            result.dataInPlaced = ctx.lentUsed;
            if (p.firmware.Generation() != generation) {
                changes.push_back({p.firmware.IsPresent(), p.firmware.Generation()});
                m_presenceCv.notify_all();
            }
        }
    }
    // Runs after the lock's scope has ended and before the result is returned, so listeners have
    // finished by the time the caller sees the outcome.
    NotifyPresence(std::move(changes));
    return result;
}

DeviceIdentity CVirtualScanner::Identity() const
{
    std::lock_guard lk(m_mutex);
    DeviceIdentity id;
    id.friendlyName = FriendlyName(m_config.model);
    id.usbVendorId = m_config.usbVendorId;
    // A product ID of 0 in the configuration means the model's own ID is used.
    id.usbProductId = m_config.usbProductId != 0 ? m_config.usbProductId : m_parts->model.usbProductId;
    id.vendor = kInquiryVendor;
    id.product = m_parts->model.name;
    // Gives the name the fixed 16-character width of the INQUIRY product field: shorter names are
    // filled with spaces, longer ones cut.
    id.product.resize(16, ' ');
    id.revision = m_parts->firmware.Revision();
    return id;
}

FirmwareMode CVirtualScanner::Mode() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->firmware.Mode();
}

// Not const, because asking can itself complete a due arrival and call the listeners.
PresenceState CVirtualScanner::GetPresence()
{
    std::vector<PresenceState> changes;
    PresenceState state;
    {
        std::lock_guard lk(m_mutex);
        changes = UpdatePresenceLocked();
        state = {m_parts->firmware.IsPresent(), m_parts->firmware.Generation()};
    }
    NotifyPresence(std::move(changes));
    return state;
}

// Only looks: unlike GetPresence it does not apply an arrival, even one whose time has passed.
std::optional<platform::IClock::TimePoint> CVirtualScanner::NextArrival() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->firmware.PendingArrival();
}

// Waits until the generation differs from the one the caller knows or the deadline passes, and
// returns the state at that moment. A stale knownGeneration returns at once, so a change between
// two calls is not missed. The caller must compare generations to tell a change from a timeout.
PresenceState CVirtualScanner::WaitPresenceChange(std::uint64_t knownGeneration, platform::IClock::TimePoint deadline)
{
    std::vector<PresenceState> changes;
    PresenceState state;
    {
        std::unique_lock lk(m_mutex);
        for (;;) {
            // Collected over all rounds, because listeners cannot be called while the lock is
            // held.
            auto c = UpdatePresenceLocked();
            changes.insert(changes.end(), c.begin(), c.end());
            if (m_parts->firmware.Generation() != knownGeneration || Clock().Now() >= deadline) {
                break;
            }
            auto wake = deadline;
            // An arrival does not wake anybody by itself, so the sleep must end when it is due.
            // With a deadline in 10 s and an arrival in 4 s, the wait ends after 4 s and the next
            // round applies the arrival.
            if (const auto arrival = m_parts->firmware.PendingArrival()) {
                wake = std::min(wake, *arrival);
            }
            Clock().WaitUntil(lk, m_presenceCv, wake,
                               [&] { return m_parts->firmware.Generation() != knownGeneration; });
        }
        state = {m_parts->firmware.IsPresent(), m_parts->firmware.Generation()};
    }
    NotifyPresence(std::move(changes));
    return state;
}

// Returns the ID needed for removal. Registering calls nothing, so a listener that needs the
// current state must query it separately.
int CVirtualScanner::AddPresenceListener(PresenceListener listener)
{
    std::lock_guard lk(m_mutex);
    const int id = m_nextListenerId++;
    m_listeners[id] = std::move(listener);
    return id;
}

void CVirtualScanner::RemovePresenceListener(int id)
{
    std::lock_guard lk(m_mutex);
    // An unknown or already removed ID is simply ignored.
    m_listeners.erase(id);
}

void CVirtualScanner::Unplug()
{
    std::vector<PresenceState> changes;
    {
        std::lock_guard lk(m_mutex);
        const auto g = m_parts->firmware.Generation();
        m_parts->firmware.Unplug();
        // Comparing generations keeps an unplug that changed nothing from being reported as a
        // departure.
        if (m_parts->firmware.Generation() != g) {
            changes.push_back({false, m_parts->firmware.Generation()});
            m_presenceCv.notify_all();
        }
    }
    NotifyPresence(std::move(changes));
}

void CVirtualScanner::Plug()
{
    std::vector<PresenceState> changes;
    {
        std::lock_guard lk(m_mutex);
        // Parts are powered on and listeners told only if the firmware accepts the arrival.
        if (m_parts->firmware.ArriveNow(m_parts->flash.MainImageValid())) {
            m_parts->PowerOn();
            changes.push_back({true, m_parts->firmware.Generation()});
            m_presenceCv.notify_all();
        }
    }
    NotifyPresence(std::move(changes));
}

// --- scenario controls -----------------------------------------------------------------

bool CVirtualScanner::PressKey(Key key)
{
    // The control takes the same lock as Run, so it waits for a running command and shows its
    // effect to the next one.
    std::lock_guard lk(m_mutex);
    return m_parts->paper.SetKey(key, true);
}

void CVirtualScanner::ReleaseKey(Key key)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.SetKey(key, false);
}

void CVirtualScanner::SetCoverOpen(bool open)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.SetCoverOpen(open);
}

void CVirtualScanner::SetFlapperUTurn(bool uTurn)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.SetFlapperUTurn(uTurn);
}

void CVirtualScanner::SetEjectSignalLost(bool lost)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.SetEjectSignalLost(lost);
}

void CVirtualScanner::SetSheetsOnTray(int count)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.SetSheetsOnTray(count);
}

int CVirtualScanner::SheetsOnTray() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->paper.SheetsOnTray();
}

void CVirtualScanner::JamNextFeed()
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.JamNextFeed();
}

void CVirtualScanner::ClearJam()
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.ClearJam();
}

void CVirtualScanner::SetUssLevel(UssLevel level)
{
    std::lock_guard lk(m_mutex);
    m_parts->ultrasonic.SetLevel(level);
}

void CVirtualScanner::SetDoubleFeed(bool detected)
{
    std::lock_guard lk(m_mutex);
    m_parts->ultrasonic.SetDoubleFeed(detected);
}

void CVirtualScanner::SetFeedSensorValue(std::uint16_t value)
{
    std::lock_guard lk(m_mutex);
    m_parts->sensors.SetFeedSensorValue(value);
}

void CVirtualScanner::SetSensorStatusByte(int index, std::uint8_t value)
{
    std::lock_guard lk(m_mutex);
    m_parts->sensors.Pin(index, value);
}

void CVirtualScanner::SetSensorStatusSequence(int index, const std::vector<std::uint8_t>& values)
{
    std::lock_guard lk(m_mutex);
    m_parts->sensors.PinSequence(index, values);
}

void CVirtualScanner::PushEventRecord(const std::array<std::uint8_t, 8>& record)
{
    std::lock_guard lk(m_mutex);
    m_parts->events.Push(record);
}

void CVirtualScanner::SetEepromWord(int wordAddress, std::uint16_t value)
{
    std::lock_guard lk(m_mutex);
    m_parts->eeprom.SetWord(wordAddress, value);
    // The memory part keeps its own shadow of the EEPROM, so it is reloaded under the same lock;
    // otherwise the two could disagree about the new word.
    m_parts->memory.LoadEepromShadow();
}

std::uint16_t CVirtualScanner::EepromWord(int wordAddress) const
{
    std::lock_guard lk(m_mutex);
    return m_parts->eeprom.Word(wordAddress);
}

void CVirtualScanner::SetScanModeDeviceFlag(bool set)
{
    std::lock_guard lk(m_mutex);
    m_parts->scan.SetDeviceFlag(set);
}

OpticsTruth CVirtualScanner::GetOpticsTruth() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->scan.Truth();
}

void CVirtualScanner::SetOpticsTruth(const OpticsTruth& truth)
{
    std::lock_guard lk(m_mutex);
    // Truth() gives access to the live state, so this replaces all of it, noise and pixel defects
    // included. To change one field, read the current truth first and write it back edited.
    m_parts->scan.Truth() = truth;
}

void CVirtualScanner::SetNoise(bool on)
{
    std::lock_guard lk(m_mutex);
    m_parts->scan.Truth().noise = on;
}

UnitErrors CVirtualScanner::GetUnitErrors() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->scan.Errors();
}

void CVirtualScanner::SetUnitErrors(const UnitErrors& errors)
{
    std::lock_guard lk(m_mutex);
    m_parts->scan.Errors() = errors;
}

void CVirtualScanner::SetWhitePlate(bool in)
{
    std::lock_guard lk(m_mutex);
    m_parts->scan.SetPlateIn(in);
}

bool CVirtualScanner::WhitePlateIn() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->scan.PlateIn();
}

void CVirtualScanner::AddSheet(const Sheet& sheet)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.AddSheet(sheet);
}

void CVirtualScanner::SetEndlessTray(bool endless)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.SetEndlessTray(endless);
}

void CVirtualScanner::SetSheetAtRegistrationSensor(bool held)
{
    std::lock_guard lk(m_mutex);
    m_parts->paper.SetSheetAtRegistrationSensor(held);
}

void CVirtualScanner::SetDoubleFeedSensitivity(double k)
{
    std::lock_guard lk(m_mutex);
    m_parts->ultrasonic.SetSensitivity(k);
}

// --- faults ------------------------------------------------------------------------------

ImageFaults CVirtualScanner::GetImageFaults() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->scan.Faults();
}

void CVirtualScanner::SetImageFaults(const ImageFaults& faults)
{
    std::lock_guard lk(m_mutex);
    m_parts->scan.Faults() = faults;
}

void CVirtualScanner::SetBootBlockProtected(bool on)
{
    std::lock_guard lk(m_mutex);
    m_parts->flash.SetBootBlockProtected(on);
}

void CVirtualScanner::FailCommandNumber(int n, const SenseCode& sense)
{
    std::lock_guard lk(m_mutex);
    // Without a diagnostic code the fault sets only the sense, and an earlier diagnostic stays
    // readable.
    m_parts->faults.FailCommandNumber(n, {sense, std::nullopt});
}

void CVirtualScanner::FailOpcode(std::uint8_t opcode, int sub, const SenseCode& sense, int times)
{
    std::lock_guard lk(m_mutex);
    m_parts->faults.FailOpcode(opcode, sub, {sense, std::nullopt}, times);
}

void CVirtualScanner::SetHardwareFault(HardwareUnit unit, bool faulty)
{
    std::lock_guard lk(m_mutex);
    m_parts->motors.SetFault(unit, faulty);
}

void CVirtualScanner::FailWithDiagnostic(std::uint8_t opcode, int sub, std::uint32_t code, int times)
{
    std::lock_guard lk(m_mutex);
    // The code becomes the device's current diagnostic only when the fault strikes in Run, not
    // when it is set here.
    m_parts->faults.FailOpcode(opcode, sub, {sense::kHardwareDiagnostic, code}, times);
}

void CVirtualScanner::SetEraseFails(std::uint32_t blockAddress, bool fails)
{
    std::lock_guard lk(m_mutex);
    m_parts->flash.SetEraseFails(blockAddress, fails);
}

void CVirtualScanner::SetWriteFails(std::uint32_t blockAddress, bool fails)
{
    std::lock_guard lk(m_mutex);
    m_parts->flash.SetWriteFails(blockAddress, fails);
}

void CVirtualScanner::SetWriteCorrupts(std::uint32_t blockAddress, bool corrupts)
{
    std::lock_guard lk(m_mutex);
    m_parts->flash.SetWriteCorrupts(blockAddress, corrupts);
}

void CVirtualScanner::SetReadDiffers(std::uint32_t blockAddress, bool differs)
{
    std::lock_guard lk(m_mutex);
    m_parts->flash.SetReadDiffers(blockAddress, differs);
}

void CVirtualScanner::SetNoReturnAfterReset(bool noReturn)
{
    std::lock_guard lk(m_mutex);
    m_parts->noReturnAfterReset = noReturn;
}

void CVirtualScanner::SetEndlessEventRecords(bool endless)
{
    std::lock_guard lk(m_mutex);
    m_parts->events.SetEndless(endless);
}

// Removes the injected faults but is no full reset: unit errors, paper state and the ultrasonic
// settings stay as they are.
void CVirtualScanner::ClearFaults()
{
    std::lock_guard lk(m_mutex);
    m_parts->faults.Clear();
    m_parts->flash.ClearFaults();
    m_parts->motors.ClearFaults();
    m_parts->noReturnAfterReset = false;
    m_parts->events.SetEndless(false);
    m_parts->scan.Faults() = {};
    OpticsTruth& t = m_parts->scan.Truth();
    // Only the defects of the two sides are taken out of the optics truth; its other fields, such
    // as noise, keep their values.
    for (std::size_t s = 0; s < 2; ++s) {
        t.deadPixels[s].clear();
        t.hotPixels[s].clear();
        t.darkSide[s] = false;
        t.stuckLevel[s].reset();
    }
}

bool CVirtualScanner::BootBlockProtected() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->flash.BootBlockProtected();
}

// --- saved state -------------------------------------------------------------------------

bool CVirtualScanner::SaveState(const std::string& path, std::string* error) const
{
    // The lock is held while the file is written, so the saved state is from one moment and
    // commands wait until the save is done.
    std::lock_guard lk(m_mutex);
    return CStateFile::Save(*m_parts, path, error);
}

bool CVirtualScanner::LoadState(const std::string& path, std::string* error)
{
    std::lock_guard lk(m_mutex);
    // A failed load returns before the power cycle, so the running device carries on undisturbed.
    if (!CStateFile::Load(*m_parts, path, error)) {
        return false;
    }
    // The firmware restarts after the load, because the validity of the main image must be judged
    // on the flash contents just read.
    m_parts->firmware.PowerUp(m_parts->flash.MainImageValid());
    m_parts->PowerOn();
    return true;
}

// --- inspection --------------------------------------------------------------------------

std::vector<std::uint8_t> CVirtualScanner::FlashBytes(std::uint32_t address, std::size_t length) const
{
    std::lock_guard lk(m_mutex);
    return m_parts->flash.Peek(address, length);
}

std::vector<std::uint8_t> CVirtualScanner::ServicePage(int qualifier) const
{
    std::lock_guard lk(m_mutex);
    // Qualifier 0 selects the first page and any other value, negative ones included, the second.
    return m_parts->servicePages.Page(qualifier == 0 ? 0 : 1).Bytes();
}

std::vector<std::uint8_t> CVirtualScanner::AdjustPage() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->scan.AdjustPage();
}

std::uint8_t CVirtualScanner::LedBits() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->leds.Bits();
}

bool CVirtualScanner::PowerLedBlinking() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->leds.PowerBlink();
}

std::string CVirtualScanner::SheetInPath() const
{
    std::lock_guard lk(m_mutex);
    const Sheet* s = m_parts->paper.SheetInPath();
    // The name is copied while the lock is held, since the sheet may leave the path once it is
    // released. An empty path gives an empty string.
    return s != nullptr ? s->name : std::string();
}

std::uint32_t CVirtualScanner::PaperStatusWord() const
{
    std::lock_guard lk(m_mutex);
    return m_parts->paper.StatusWord();
}

CVirtualScanner::MotorState CVirtualScanner::GetMotorState(HardwareUnit motor) const
{
    std::lock_guard lk(m_mutex);
    const CMotors& motors = m_parts->motors;
    CMotors::Motor m;
    switch (motor) {
    case HardwareUnit::MainMotor: m = motors.Main(); break;
    case HardwareUnit::PickupMotor: m = motors.Pickup(); break;
    case HardwareUnit::FlatbedMotor: m = motors.Flatbed(); break;
    // The sensor has no motor, so m stays as it was constructed.
    case HardwareUnit::UltrasonicSensor: break;
    }
    return MotorState{m.running, m.speed, m.reverse, m.colour};
}

} // namespace vscanner
