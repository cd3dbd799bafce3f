/*
 * Runs the whole application in the test process against virtual scanners, with a script in place
 * of the user. CToolRig prepares a private folder and a substitute SCSI-generic system, and Run
 * starts a fresh application whose script can call back into Host to attach, unplug or hold a
 * scanner. Every command to an attached scanner passes through a Recorder, which logs it and can
 * keep it waiting. Worker threads run on real time while timers run on the virtual clock, so the
 * run-until lines drive both until a condition holds. A scanner can also be served over a socket
 * and locked by a child process.
 */
#include "app/main/ToolRig.h"

#include "app/VirtualScannerHostCommand.h"
#include "presence/WaitDeviceArrival.h"
#include "app/base/AccessCodeTable.h"
#include "platform/Profile.h"
#include "platform/devwatch/DeviceNotifier.h"
#include "platform/devwatch/DevicePath.h"
#include "platform/sg/SgSystem.h"
#include "platform/sti/DeviceLockFile.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/sti/SocketStiServer.h"
#include "platform/sti/StiDriver.h"
#include "support/VirtualTime.h"
#include "platform/Clock.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/ScriptRunner.h"
#include "ui/WindowManager.h"
#include "ui/UiTypes.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace apptest {

// googletest finds this by its name and argument type and uses it in failure messages, for example
// claim("A", "B") or release("A", "B").
void PrintTo(const ClaimCall& c, std::ostream* os)
{
    *os << (c.release ? "release(\"" : "claim(\"") << c.claimName << "\", \"" << c.modelName << "\")";
}

// Stands between the driver and the virtual device. One mutex guards the log and another the gate,
// and neither is held while the device executes, so a script can read the log or release commands
// meanwhile.
struct CAttachedScanner::Recorder : vscanner::IScsiTarget {
    explicit Recorder(vscanner::IScsiTarget& inner) : inner(inner) {}
    vscanner::CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                    std::size_t dataInLength) override
    {
        // The command is logged before it can be held, so a waiting command already shows in
        // Commands although the device has not seen it.
        if (!cdb.empty() && cdb[0] != 0x03) {
            std::lock_guard lock(mutex);
            sent.emplace_back(cdb.begin(), cdb.end());
        }
        if (!cdb.empty()) {
            std::unique_lock lock(gateMutex);
            // The GUI thread is never held: only a script line on it can let a command go.
            const bool worker = holdWorkers && !ui::CWindowManager::Get().OnGuiThread();
            // The tests run left to right, so the count drops only for a matching opcode that is
            // not already held as a worker's. With a count of 2 the first match leaves 1 and
            // passes, the second reaches 0 and waits. An idle opcode of -1 equals no byte.
            const bool counted = !worker && holdOpcode == cdb[0] && --holdCount == 0;
            if (counted)
                holdOpcode = -1; // used up: the next hold may be set while this command waits
            if (worker || counted) {
                ++held;
                // Waiting for the release number to change, and not for held to reach 0, matters
                // when a new command is held before this thread wakes: held would be 1 again and
                // this command would stay stuck.
                const unsigned episode = releases;
                gateChanged.notify_all();
                gateChanged.wait(lock, [&] { return releases != episode; });
            }
        }
        return inner.Execute(cdb, dataOut, dataInLength);
    }
    void Hold(std::uint8_t opcode, int count)
    {
        std::lock_guard lock(gateMutex);
        holdOpcode = opcode;
        holdCount = count;
    }
    void HoldWorkers()
    {
        std::lock_guard lock(gateMutex);
        holdWorkers = true;
    }
    bool Held()
    {
        std::lock_guard lock(gateMutex);
        return held != 0;
    }
    void Release()
    {
        {
            std::lock_guard lock(gateMutex);
            // With nothing waiting, a hold not yet reached is given up; one set while a
            // command waited stays for the commands still to come.
            if (held == 0)
                holdOpcode = -1;
            // Cleared here and not by the woken threads, so Held is false as soon as a release is
            // done, even if they have not run yet.
            held = 0;
            holdWorkers = false;
            ++releases;
        }
        gateChanged.notify_all();
    }
    vscanner::IScsiTarget& inner;
    mutable std::mutex mutex;
    std::vector<WireCdb> sent;
    // One command held back before the device sees it (scripts look at a load half way).
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    int holdOpcode = -1;
    int holdCount = 0;
    bool holdWorkers = false; // every command of a thread other than the GUI thread
    int held = 0;             // commands waiting now
    unsigned releases = 0;    // a release lets go every command held before it
};

// Builds the chain from driver through recorder to device, and registers the driver before
// announcing the arrival, so whoever reacts to the notice can already find the scanner. The
// presence listener turns later plugging and unplugging into notices with the same device path.
CAttachedScanner::CAttachedScanner(const vscanner::ScannerConfig& config)
    : m_device(std::make_unique<vscanner::CVirtualScanner>(config)),
      m_recorder(std::make_unique<Recorder>(*m_device))
{
    const vscanner::DeviceIdentity id = m_device->Identity();
    auto driver = std::make_shared<vscanner::CVirtualStiDriver>(
        *m_recorder,
        vscanner::CVirtualStiDriver::Identity{id.friendlyName, vscanner::GetModelInfo(config.model).name,
                                              id.usbVendorId, id.usbProductId},
        [d = m_device.get()] { return d->IsPresent(); });
    platform::sti::RegisterStiDriver(driver);
    m_driver = std::move(driver);
    const std::string path = platform::devwatch::UsbDeviceInterfacePath(id.usbVendorId, id.usbProductId, "virtual");
    m_listener = m_device->AddPresenceListener([path](const vscanner::PresenceState& s) {
        if (s.present)
            platform::devwatch::NotifyDeviceArrival(path);
        else
            platform::devwatch::NotifyDeviceRemoval(path);
    });
    platform::devwatch::NotifyDeviceArrival(path);
}

void CAttachedScanner::Hold(std::uint8_t opcode, int count) { m_recorder->Hold(opcode, count); }
void CAttachedScanner::HoldWorkers() { m_recorder->HoldWorkers(); }
bool CAttachedScanner::Held() { return m_recorder->Held(); }
void CAttachedScanner::Release() { m_recorder->Release(); }

// Waiting commands are let go first, because a thread still blocked in the recorder would be
// waiting on a mutex and condition about to be destroyed. The listener and the driver are then
// withdrawn while the device they refer to still exists. The members go in reverse order, the
// recorder before the device it wraps.
CAttachedScanner::~CAttachedScanner()
{
    m_recorder->Release();
    m_device->RemovePresenceListener(m_listener);
    platform::sti::UnregisterStiDriver(m_driver.get());
}

// Returns a copy taken under the lock, since a worker may be adding commands at the same moment.
std::vector<WireCdb> CAttachedScanner::Commands() const
{
    std::lock_guard lock(m_recorder->mutex);
    return m_recorder->sent;
}

// Failures throw because googletest's ASSERT macros return from the function and cannot be used in
// a constructor.
CToolRig::CToolRig()
{
    platform::sg::SetSgSystem(&m_sg);
    char pattern[] = "/tmp/korvo-tool-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    // Records a run keeps for the user (units.log) go into the rig's folder.
    if (const char* old = std::getenv("XDG_DATA_HOME"))
        m_oldDataHome = old;
    setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    // One iteration keeps the tests quick; the lookup is the same.
    CAccessCodeTable table;
    std::string why;
    // The same five codes and role numbers as the start-up tests use, for instance QUAIL with 6
    // for the administrator.
    for (auto [code, role] : {std::pair{"PLOVER", 1}, {"GRANITE", 5}, {"WILLOWS", 3}, {"TRUMPET", 4}, {"QUAIL", 6}})
        if (!table.SetCode(code, role, why, 1))
            throw std::runtime_error(why);
    if (!table.Save(m_dir / "access-codes", why))
        throw std::runtime_error(why);
}

// The order matters. The child holding the lock ends first, and the server goes before the served
// scanner because its driver refers to that scanner. The attached scanners are withdrawn before
// the substitute SCSI system is taken away.
CToolRig::~CToolRig()
{
    LetGo();
    m_server.reset();
    m_served.reset();
    m_scanners.clear();
    platform::sg::SetSgSystem(nullptr);
    if (m_oldDataHome)
        setenv("XDG_DATA_HOME", m_oldDataHome->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

void CToolRig::WriteKeyFile(const std::string& text, mode_t mode)
{
    const auto file = m_dir / "korvotool.KEY";
    std::ofstream(file, std::ios::binary) << text;
    // The mode is set after writing, as the umask would otherwise have a say in it. A failed
    // ASSERT leaves only this helper, and the calling test goes on with the failure recorded.
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
}

void CToolRig::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value,
                                  mode_t mode)
{
    platform::CProfileStore store(m_dir / "profile", platform::kAppProfileName);
    ASSERT_TRUE(store.WriteString(section, entry, value));
    ASSERT_EQ(chmod(store.File().c_str(), mode), 0);
}

// An entry that is not there reads as an empty string, the same as one stored empty.
std::string CToolRig::ReadProfileString(const std::string& section, const std::string& entry)
{
    platform::CProfileStore store(m_dir / "profile", platform::kAppProfileName);
    return store.GetString(section, entry, "");
}

// An unknown model throws. Host checks the name beforehand, so a script gets an error text for its
// line instead.
CAttachedScanner& CToolRig::Attach(const std::string& model, const std::string& revision)
{
    vscanner::ScannerConfig config;
    const auto m = vscanner::ModelFromName(model);
    if (!m)
        throw std::invalid_argument("no virtual scanner " + model);
    config.model = *m;
    if (!revision.empty())
        config.mainRevision = revision;
    return Attach(config);
}

CAttachedScanner& CToolRig::Attach(const vscanner::ScannerConfig& config)
{
    // The scanners are held by pointer, so a reference returned earlier stays valid when the
    // vector grows. The newest one is what Current and the script's host commands act on.
    m_scanners.push_back(std::make_unique<CAttachedScanner>(config));
    return *m_scanners.back();
}

void CToolRig::Serve(const std::string& model)
{
    vscanner::ScannerConfig config;
    const auto m = vscanner::ModelFromName(model);
    if (!m)
        throw std::invalid_argument("no virtual scanner " + model);
    config.model = *m;
    m_served = std::make_unique<vscanner::CVirtualScanner>(config);
    auto driver = vscanner::CVirtualStiDriver::ForScanner(*m_served);
    // Drops the "socket:" prefix, leaving "served.sock" as the file name in the socket folder. The
    // device name and the socket path thus come from one constant.
    const std::string socket = std::string(kServedDevice).substr(std::string("socket:").size());
    m_server = std::make_unique<platform::sti::CSocketStiServer>(platform::sti::StiSocketFolder() + "/" + socket,
                                                                 driver, driver->InternalName());
    if (m_server->Start() != platform::sti::StiResult::Ok)
        throw std::runtime_error("the served scanner did not start");
}

// Starts this same test program again, filtered to the one disabled test that takes the lock. The
// wait for "holding" matters: that line is printed after the lock is taken, so a pid returned here
// means the device is already locked. On failure the child is dropped and the result is 0.
long CToolRig::HoldServedElsewhere()
{
    m_holder = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
        testsupport::ChildProcess::Self(), "--gtest_also_run_disabled_tests",
        "--gtest_filter=ToolRigHolder.DISABLED_HoldServedScanner"});
    if (!m_holder->Started() || !m_holder->WaitForLine("holding")) {
        m_holder.reset();
        return 0;
    }
    return m_holder->Pid();
}

// Closing the child's input ends its reading loop, and waiting for its exit makes sure the lock is
// gone on return. Without a holder this does nothing, so the destructor can call it after a script
// has already let go.
void CToolRig::LetGo()
{
    if (!m_holder)
        return;
    m_holder->CloseStdin();
    m_holder->Wait();
    m_holder.reset();
}

// The other program of HoldServedElsewhere: holds the served scanner's device lock as a
// tool that opened it would, until its standard input ends.
TEST(ToolRigHolder, DISABLED_HoldServedScanner)
{
    platform::sti::CDeviceLockFile lock(CToolRig::kServedDevice);
    // If the lock cannot be had, the test ends here and "holding" is not printed, which the parent
    // takes as a failed start.
    ASSERT_EQ(lock.TryAcquire(), platform::sti::StiResult::Ok);
    // Output to a pipe is buffered, so without the flush the parent would go on waiting for a line
    // that has not left this process.
    std::cout << "holding\n" << std::flush;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

namespace {

// A job's box that opened before the line meant to run the job's window now runs that line
// in its own loop; waiting there for the window would wait for ever, as only later lines
// answer the box. Empty when the line runs in an ordinary window.
std::string BoxOpenedEarly(const std::string& line, ui::CDialog* loop)
{
    // The cast also gives null for a null loop, so a line run with no dialog open counts as not
    // early.
    auto* box = dynamic_cast<ui::CMessageBoxDlg*>(loop);
    if (!box)
        return {};
    return line + ": the message box \"" + box->Text() +
           "\" opened before this line ran; hold the job's commands until the line runs";
}

} // namespace

// Carries out one host line of the script and returns an empty string on success or the error
// text. Results meant for the test go to out. The scanner's own control commands are tried first,
// and a value from there, even an empty one, means the line has been dealt with.
std::string CToolRig::Host(const std::vector<std::string>& args, std::ostream& out)
{
    if (auto result = RunVirtualScannerHostCommand(Current() ? &Current()->Device() : nullptr, args))
        return *result;
    const std::string& what = args[0];
    if (what == "attach" && (args.size() == 2 || args.size() == 3)) {
        if (!vscanner::ModelFromName(args[1]))
            return "no virtual scanner " + args[1];
        Attach(args[1], args.size() == 3 ? args[2] : std::string());
        return {};
    }
    if ((what == "plug" || what == "unplug") && args.size() == 1) {
        if (!Current())
            return "no scanner attached";
        if (what == "plug")
            Current()->Device().Plug();
        else
            Current()->Device().Unplug();
        return {};
    }
    if (what == "mechanism" && args.size() == 1) {
        if (!Current())
            return "no scanner attached";
        vscanner::CVirtualScanner& d = Current()->Device();
        for (auto [name, unit] : {std::pair{"main", vscanner::HardwareUnit::MainMotor},
                                  std::pair{"pickup", vscanner::HardwareUnit::PickupMotor},
                                  std::pair{"flatbed", vscanner::HardwareUnit::FlatbedMotor}}) {
            const auto m = d.GetMotorState(unit);
            out << "mechanism " << name;
            if (m.running)
                out << " running speed=" << m.speed << " reverse=" << m.reverse << " colour=" << m.colour << "\n";
            else
                out << " stopped\n";
        }
        char leds[8];
        // Two hexadecimal digits and an h, so LED bits of 10 print as 0Ah.
        std::snprintf(leds, sizeof leds, "%02Xh", static_cast<unsigned>(d.LedBits()));
        out << "mechanism leds " << leds << "\n";
        return {};
    }
    if (what == "let-go" && args.size() == 1) {
        if (!m_holder)
            return "nothing holds the served scanner";
        LetGo();
        return {};
    }
    if (what == "wait-device-arrival" && args.size() == 1) {
        // Times the wait on the platform clock and not on real time, so under a virtual clock the
        // printed milliseconds are virtual ones.
        auto& clock = platform::GetClock();
        const auto start = clock.Now();
        CWaitDeviceArrival wait;
        const int result = wait.DoModal();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start).count();
        out << "wait-device-arrival " << (result == ui::IDOK ? "reconnected" : "gave up") << " after " << ms
            << " ms\n";
        return {};
    }
    if (what == "hold" && args.size() == 3) {
        static const std::pair<const char*, std::uint8_t> kinds[] = {{"erase", 0x2C}, {"write", 0x2D}, {"read", 0x2E}};
        const auto* kind = std::find_if(std::begin(kinds), std::end(kinds), [&](auto& k) { return args[1] == k.first; });
        // atoi gives 0 for text that is no number, so such a count is turned away by the same
        // check as 0 or a negative one.
        const int count = std::atoi(args[2].c_str());
        if (kind == std::end(kinds) || count < 1)
            return "hold erase|write|read K";
        if (!Current())
            return "no scanner attached";
        Current()->Hold(kind->second, count);
        return {};
    }
    if (what == "release" && args.size() == 1) {
        if (!Current())
            return "no scanner attached";
        Current()->Release();
        return {};
    }
    if (what == "hold-workers" && args.size() == 1) {
        if (!Current())
            return "no scanner attached";
        Current()->HoldWorkers();
        return {};
    }
    // An argument is allowed only after run-until-ended: "release" acts before the waiting and
    // "hold-workers" after it.
    const bool endedWithArg =
        what == "run-until-ended" && args.size() == 2 && (args[1] == "release" || args[1] == "hold-workers");
    if ((what == "run-until-held" && args.size() == 1) || (what == "run-until-closed" && args.size() == 2) ||
        (what == "run-until-ended" && args.size() == 1) || endedWithArg) {
        // The loop below moves time by hand, which works only if the installed clock is the
        // virtual one; with another clock the cast gives null and the line fails at once.
        auto* clock = dynamic_cast<platform::VirtualClock*>(&platform::GetClock());
        if (!clock || !Current())
            return "needs the virtual clock and a scanner";
        auto& wm = ui::CWindowManager::Get();
        // The window whose loop runs this line; a message box it opens meanwhile runs the
        // script's next lines in its own loop.
        ui::CDialog* const window = wm.ActiveDialog();
        if (const std::string early = BoxOpenedEarly(what, window); !early.empty())
            return early;
        // The release comes after the window was noted and the early box ruled out. A job that
        // fails at once then opens its box inside this line, where the following script lines can
        // answer it.
        if (endedWithArg && args[1] == "release")
            Current()->Release();
        // The condition belonging to the command. For run-until-closed, a caption that is not
        // among the open dialogs counts as closed, so the line returns at once if that dialog has
        // not opened yet.
        const auto done = [&] {
            if (what == "run-until-held")
                return Current()->Held();
            if (what == "run-until-ended")
                return !window || window->Ended();
            const auto stack = wm.ModalStack();
            // A dialog that ended leaves the stack once this line has returned to its loop.
            return std::none_of(stack.begin(), stack.end(),
                                [&](ui::CDialog* d) { return d->Caption() == args[1] && !d->Ended(); });
        };
        // The load's threads run on real time; virtual time passes a timer at a time meanwhile.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            // The limit is 60 seconds of real time, since virtual time says nothing about whether
            // a worker is stuck. An aborted window manager ends the wait too.
            if (std::chrono::steady_clock::now() > limit || wm.Aborted())
                return what + " did not happen";
            // Each round delivers what is pending, moves virtual time to the next timer but by no
            // more than 100 ms, and yields so the workers can run. The small step keeps timeouts
            // from running far ahead of the real threads.
            wm.DeliverAll();
            testsupport::AdvanceToNextTimer(*clock, clock->Now() + std::chrono::milliseconds(100));
            std::this_thread::yield();
        }
        // Held from here, the next window's worker cannot fail before the line that runs it.
        if (endedWithArg && args[1] == "hold-workers")
            Current()->HoldWorkers();
        return {};
    }
    if (what == "run-until-done" && (args.size() == 1 || (args.size() == 2 && args[1] == "release"))) {
        // The dialog whose loop runs this line works on real time (a step runner, a wait
        // dialog): virtual time passes a timer at a time until it has ended. Message boxes
        // its work shows open inside and are answered by the lines that follow. With
        // "release", a command held back is let go first: a job that fails at once then
        // opens its box inside this line, not before the line's dialog ran it.
        auto* clock = dynamic_cast<platform::VirtualClock*>(&platform::GetClock());
        auto& wm = ui::CWindowManager::Get();
        // Taken once at the start: boxes opened during the loop become the active dialog in turn,
        // but this line waits for the one it began in.
        ui::CDialog* dialog = wm.ActiveDialog();
        if (!clock || !dialog)
            return "needs the virtual clock and an open dialog";
        if (const std::string early = BoxOpenedEarly(what, dialog); !early.empty())
            return early;
        if (args.size() == 2) {
            if (!Current())
                return "no scanner attached";
            Current()->Release();
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!dialog->Ended()) {
            if (std::chrono::steady_clock::now() > limit || wm.Aborted())
                return "run-until-done: " + dialog->Describe() + " did not end";
            wm.DeliverAll();
            // Delivery may have ended the dialog. Leaving here keeps virtual time where it was at
            // that moment instead of moving it one more timer.
            if (dialog->Ended())
                break;
            testsupport::AdvanceToNextTimer(*clock, clock->Now() + std::chrono::milliseconds(100));
            std::this_thread::yield();
        }
        return {};
    }
    // A known command with the wrong number of arguments ends here as well, so "plug 2" is
    // reported as unknown.
    return "unknown host command " + what;
}

// Each call builds a new application on the same folder, so profile entries, attached scanners and
// recorded claims carry over from one run to the next. That lets a test look at a second start.
CToolRig::Outcome CToolRig::Run(const std::string& script)
{
    CKorvoToolApp::Sources sources;
    sources.keyFiles = std::vector<fs::path>{m_dir / "korvotool.KEY"};
    sources.accessCodeFile = m_dir / "access-codes";
    sources.profileFolder = m_dir / "profile";
    CKorvoToolApp app(sources);
    // A copy, so the test's own hooks stay as they are. The claim hook is always replaced by the
    // recording one below, even if the test had set it.
    CKorvoToolApp::CycleHooks hooks = m_hooks;
    hooks.claim = [this, &app](const std::string& claim, const std::string& model, bool release) {
        m_claims.push_back({claim, model, release});
        // Called before the answer is worked out, so onClaim may still set refuseClaims for this
        // very claim. Releases do not call it and are granted in any case.
        if (!release && onClaim)
            onClaim(app);
        return release || !refuseClaims;
    };
    app.SetCycleHooks(hooks);

    std::ostringstream out, err;
    ui::CScriptRunner runner(script, out, err);
    // Host writes to the same stream as the script, so its lines stand in the output in the order
    // they were run.
    runner.SetHostCommand([&](const std::vector<std::string>& args) { return Host(args, out); });
    Outcome o;
    o.scriptResult = runner.Run([&] {
        o.role = app.InitInstance();
        // Without a role the start was given up, and the device cycles are not entered.
        if (o.role != kRoleNone)
            app.Run();
    });
    o.out = out.str();
    o.err = err.str();
    return o;
}

std::string CToolRig::Script(const std::string& name)
{
    std::ifstream in(fs::path(KORVO_SOURCE_DIR) / "tests" / "app" / "scripts" / name, std::ios::binary);
    if (!in)
        throw std::runtime_error("no script " + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Remembers whether the variable existed apart from its value, because one set to an empty string
// must come back empty and not unset. The name is kept as a pointer, so it has to outlive this
// object; a literal does.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    if (const char* old = std::getenv(name)) {
        m_old = old;
        m_had = true;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name, m_old.c_str(), 1);
    else
        unsetenv(m_name);
}

// Reads control lines such as 1000 edit "text" visible=1 enabled=1. A dialog line with the wanted
// caption clears what was gathered, so the last dump wins, and one with another caption stops the
// gathering. A child line changes neither, so a child's controls are added to its dialog's.
std::vector<DumpedControl> ParseDump(const std::string& out, const std::string& caption)
{
    std::vector<DumpedControl> controls;
    std::istringstream in(out);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("dialog \"", 0) == 0 || line.rfind("child \"", 0) == 0) {
            if (line.rfind("dialog \"", 0) == 0) {
                inside = line == "dialog \"" + caption + "\"";
                if (inside)
                    controls.clear();
            }
            continue;
        }
        if (!inside || line.rfind("  ", 0) == 0) // a list view's rows follow it indented
            continue;
        DumpedControl c;
        std::istringstream l(line);
        l >> c.id >> c.kind;
        // The first and the last quote bound the text, so quotes inside it are kept: "Say "hi""
        // gives Say "hi". A line with no quote or just one is skipped.
        const auto q1 = line.find('"'), q2 = line.rfind('"');
        if (q1 == std::string::npos || q2 == q1)
            continue;
        c.text = line.substr(q1 + 1, q2 - q1 - 1);
        const std::string rest = line.substr(q2 + 1);
        c.visible = rest.find("visible=1") != std::string::npos;
        c.enabled = rest.find("enabled=1") != std::string::npos;
        controls.push_back(c);
    }
    return controls;
}

// Gives the first control with this id, or null. The pointer leads into the caller's vector and is
// valid only as long as that vector lives unchanged.
const DumpedControl* FindControl(const std::vector<DumpedControl>& controls, int id)
{
    for (const auto& c : controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

} // namespace apptest
