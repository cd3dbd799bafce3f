#pragma once

#include "platform/sti/SocketStiServer.h"
#include "vscanner/VirtualScanner.h"
#include "vscanner/sti/VirtualStiDriver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vscanner {

// What korvo-vscannerd is told on its command line.
struct DaemonOptions {
    Model model = Model::QF7410A;
    std::string socketPath;      // empty: <runtime>/sti/<model>.sock
    std::string stateFile;       // empty: the device forgets everything when the daemon ends
    std::uint64_t seed = 1;
    std::optional<std::chrono::milliseconds> resetDelay;
    std::optional<std::chrono::milliseconds> bootBusy;
    bool coverOpen = false;
    bool noReturnAfterReset = false;
    bool usbLink = false; // commands take the time of a USB 2.0 link (CSimulatedUsbLink)
    struct OpcodeFault {
        std::uint8_t opcode = 0;
        int sub = -1;
        SenseCode sense;
    };
    std::vector<OpcodeFault> opcodeFaults;
    // Where scenario control lines come from ("-": standard input); empty: nowhere.
    std::string controlPath;
};

// Parses the arguments (argv[0] skipped). False with a message for anything unknown or
// malformed; help is set for --help.
bool ParseDaemonArguments(const std::vector<std::string>& args, DaemonOptions& out, std::string& error, bool& help);
const char* DaemonUsage();

// Serves one virtual scanner over a driver socket. The socket exists while the device is
// on the bus: a reset of the device removes it and the device's arrival brings it back.
// Without a state file the device is the demonstration unit (ApplyDemonstrationScenario).
class CVScannerDaemon {
public:
    explicit CVScannerDaemon(DaemonOptions options);
    ~CVScannerDaemon();

    // Loads the saved state (when a state file is named and exists) and starts serving. A
    // state file that exists but does not load is an error: serving a fresh device and
    // saving it over the file on the way out would lose what it held.
    bool Start(std::string& error);
    // Follows departures and arrivals until RequestStop; then removes the socket.
    void Run();
    void RequestStop() { m_stop = true; }
    // Writes the device's state to the state file (atomically); true when none is named.
    // Called once serving has stopped, so no command changes the device after the save.
    bool SaveState(std::string& error);

    const std::string& SocketPath() const { return m_socketPath; }
    // One scenario control line (see ScenarioHelp): empty when done, else what was wrong.
    // Safe on any thread while the daemon serves; blank lines and "#" comments do nothing.
    std::string Control(const std::string& line);
    CVirtualScanner& Scanner() { return *m_scanner; }

    // How often Run looks for a stop request while the device stays as it is.
    static constexpr auto kStopPoll = std::chrono::milliseconds(100);

private:
    DaemonOptions m_options;
    std::string m_socketPath;
    std::unique_ptr<CVirtualScanner> m_scanner;
    std::unique_ptr<IScsiTarget> m_link;
    std::shared_ptr<CVirtualStiDriver> m_driver;
    std::unique_ptr<platform::sti::CSocketStiServer> m_server;
    std::atomic<bool> m_stop{false};
};

} // namespace vscanner
