#pragma once

// The whole tool in one process on the headless backend: an access-code table, a key file and
// a profile in a private folder, virtual scanners that a test or a script attaches, plugs and
// unplugs, and the application object running its start-up and device cycles under a script.
// The still-image lock files live in a private runtime folder, and the SCSI-generic path sees
// a bus without devices.

#include "app/KorvoToolApp.h"
#include "link/FakeSgSystem.h"
#include "support/ChildProcess.h"
#include "support/ScopedRuntimeDir.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/ScannerConfig.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::sti {
class CSocketStiServer;
}
namespace vscanner {
class CVirtualScanner;
class CVirtualStiDriver;
}

namespace apptest {

// One command block as the device received it (REQUEST SENSE left out).
using WireCdb = std::vector<std::uint8_t>;

// A virtual scanner offered to the still-image layer, whose departures and arrivals reach the
// tool's device notifications, and whose commands are recorded.
class CAttachedScanner {
public:
    explicit CAttachedScanner(const vscanner::ScannerConfig& config);
    ~CAttachedScanner();
    CAttachedScanner(const CAttachedScanner&) = delete;
    CAttachedScanner& operator=(const CAttachedScanner&) = delete;

    vscanner::CVirtualScanner& Device() { return *m_device; }
    std::vector<WireCdb> Commands() const;
    // Holds the count-th command of this opcode from now back from the device until Release.
    // Set while a command waits, it counts from then and outlives that command's release.
    void Hold(std::uint8_t opcode, int count);
    // Holds every command sent from a thread other than the GUI thread until Release: a job
    // window's worker then cannot fail before the script line that runs the window.
    void HoldWorkers();
    bool Held();
    void Release();

private:
    struct Recorder;
    std::unique_ptr<vscanner::CVirtualScanner> m_device;
    std::unique_ptr<Recorder> m_recorder;
    std::shared_ptr<vscanner::CVirtualStiDriver> m_driver;
    int m_listener = 0;
};

struct ClaimCall {
    std::string claimName, modelName;
    bool release;
    bool operator==(const ClaimCall&) const = default;
};
void PrintTo(const ClaimCall& c, std::ostream* os);

class CToolRig {
public:
    CToolRig();
    ~CToolRig();
    CToolRig(const CToolRig&) = delete;
    CToolRig& operator=(const CToolRig&) = delete;

    const std::filesystem::path& Folder() const { return m_dir; }
    void WriteKeyFile(const std::string& text, mode_t mode = 0600);
    void WriteProfileString(const std::string& section, const std::string& entry, const std::string& value,
                            mode_t mode = 0600);
    std::string ReadProfileString(const std::string& section, const std::string& entry);

    // A scanner of that model (revision "" keeps the default main firmware).
    CAttachedScanner& Attach(const std::string& model, const std::string& revision = {});
    CAttachedScanner& Attach(const vscanner::ScannerConfig& config);
    CAttachedScanner* Current() { return m_scanners.empty() ? nullptr : m_scanners.back().get(); }

    // A scanner of that model served over a driver socket from this process, as the
    // scanner daemon serves one: a device other processes can reach, so opening it takes the
    // cross-process device lock ("socket:served.sock").
    void Serve(const std::string& model);
    // Another process (this test program again) takes the served scanner's device lock and
    // keeps it until LetGo, or the script's "host let-go". Its pid, 0 when it did not start.
    long HoldServedElsewhere();
    void LetGo();
    static constexpr const char* kServedDevice = "socket:served.sock";

    CKorvoToolApp::CycleHooks& Hooks() { return m_hooks; }
    // Claims and releases as the launcher was asked; granted unless refuseClaims is set.
    const std::vector<ClaimCall>& Claims() const { return m_claims; }
    bool refuseClaims = false;
    // Called when the launcher is asked (the scanner is found and about to be shown).
    std::function<void(CKorvoToolApp&)> onClaim;

    struct Outcome {
        UserRole role = kRoleNone;
        int scriptResult = 0;
        std::string out, err;
    };
    // Runs start-up and the device cycles with the dialogs driven by the script. Host
    // commands of the script: "attach MODEL [REVISION]", "plug", "unplug" (the scanner
    // attached last), "wait-device-arrival" (opens the restart wait and prints how it ended
    // and after how many ms), "let-go" (the other process holding the served scanner ends),
    // "vscanner <control>" as the tool itself takes it (the scanner attached last), "mechanism"
    // (prints its motors and LEDs as the last commands left them), and for a
    // look at a load half way: "hold erase|write|read K" (the K-th such flash command from
    // now waits before the device), "run-until-held", "release" and "run-until-closed
    // CAPTION" (virtual time passes a timer at a time while the load's threads work), and
    // "run-until-ended" (the same until the window running the line has ended: a job window
    // without a caption). A job window whose worker fails at once would open its box before
    // its loop runs that line: "hold-workers" (and "run-until-ended hold-workers", which holds
    // them once its window has ended) keeps every command of a worker thread from the device
    // until "run-until-ended release" lets them go inside the line.
    Outcome Run(const std::string& script);
    // The script tests/app/scripts/<name>.
    static std::string Script(const std::string& name);

    ui::CHeadlessBackend& Backend() { return m_backend; }

private:
    std::string Host(const std::vector<std::string>& args, std::ostream& out);

    testsupport::ScopedRuntimeDir m_runtime;
    linktest::FakeSgSystem m_sg;
    std::filesystem::path m_dir;
    std::optional<std::string> m_oldDataHome;
    ui::CHeadlessBackend m_backend;
    std::vector<std::unique_ptr<CAttachedScanner>> m_scanners;
    std::unique_ptr<vscanner::CVirtualScanner> m_served;
    std::unique_ptr<platform::sti::CSocketStiServer> m_server;
    std::unique_ptr<testsupport::ChildProcess> m_holder;
    CKorvoToolApp::CycleHooks m_hooks;
    std::vector<ClaimCall> m_claims;
};

// One environment variable set for the test's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// One control line of a script's "dump".
struct DumpedControl {
    int id = 0;
    std::string kind, text;
    bool visible = false, enabled = false;
};
// The controls of the last dialog with this caption in the output.
std::vector<DumpedControl> ParseDump(const std::string& out, const std::string& caption);
const DumpedControl* FindControl(const std::vector<DumpedControl>& controls, int id);

} // namespace apptest
