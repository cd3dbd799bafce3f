/*
 * Turns a command line into options, builds a virtual scanner from them and keeps its driver
 * socket in step with the device's presence on the bus. The calls follow an order: parse, Start,
 * Run until a stop is requested, then SaveState. Start builds a chain of scanner, optional link,
 * driver and server, each made from what came before it. Run stops and restarts that same server
 * as the presence generation moves, while scenario lines go straight to the scanner through
 * Control, past the socket.
 */
#include "vscanner/daemon/VScannerDaemon.h"

#include "platform/Clock.h"
#include "platform/HexText.h"
#include "platform/sti/RuntimeFolder.h"
#include "platform/PlatformLog.h"
#include "vscanner/sti/SimulatedUsbLink.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/ScenarioControl.h"
#include "vscanner/sti/VirtualStiDevice.h"

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace vscanner {

namespace {
bool ParseModel(const std::string& text, Model& out) { return ModelFromName(text, out); }

// The whole text must be a decimal number that fits T. With an unsigned T a minus sign is refused,
// and "12ms" fails because parsing stops at the "m", short of the end. In that last case out
// already holds 12, so callers must not use it after false.
template <class T>
bool ParseNumber(const std::string& text, T& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && !text.empty();
}

// On failure out keeps its earlier value.
bool ParseHexNumber(const std::string& text, unsigned& out)
{
    const std::optional<std::uint32_t> v = platform::ParseHex(text);
    if (v)
        out = *v;
    return v.has_value();
}

// OP[:SUB]=KEY/ASC/ASCQ, all hexadecimal.
bool ParseOpcodeFault(const std::string& text, DaemonOptions::OpcodeFault& out)
{
    // Example: "FF:53=4/80/04" splits at "=" into "FF:53" and "4/80/04". The colon then gives sub
    // 53h and cuts op down to "FF"; the two slashes give key 4, asc 80h and ascq 04h.
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    std::string op = text.substr(0, eq);
    const std::string sense = text.substr(eq + 1);
    const auto colon = op.find(':');
    unsigned sub = 0;
    // Without ":SUB" out.sub keeps its default of -1, which makes the fault match every
    // sub-function of the opcode.
    if (colon != std::string::npos) {
        if (!ParseHexNumber(op.substr(colon + 1), sub) || sub > 0xFF)
            return false;
        out.sub = int(sub);
        op.resize(colon);
    }
    unsigned opcode = 0, key = 0, asc = 0, ascq = 0;
    // Searching from both ends makes s1 equal s2 when there is a single slash, so a sense with a
    // part left out is refused before the substr calls below rely on two separate positions.
    const auto s1 = sense.find('/'), s2 = sense.rfind('/');
    if (!ParseHexNumber(op, opcode) || opcode > 0xFF || s1 == std::string::npos || s1 == s2)
        return false;
    if (!ParseHexNumber(sense.substr(0, s1), key) || !ParseHexNumber(sense.substr(s1 + 1, s2 - s1 - 1), asc) ||
        !ParseHexNumber(sense.substr(s2 + 1), ascq) || key > 0xF || asc > 0xFF || ascq > 0xFF)
        return false;
    out.opcode = std::uint8_t(opcode);
    out.sense = {std::uint8_t(key), std::uint8_t(asc), std::uint8_t(ascq)};
    return true;
}
} // namespace

const char* DaemonUsage()
{
    return "usage: korvo-vscannerd [options]\n"
           "  --model NAME            QF-7410A (default), QF-7010A, QF-M845, QF-M850, QF-M840, QF-8010A\n"
           "  --socket PATH           driver socket (default: $XDG_RUNTIME_DIR/korvotool/sti/<model>.sock)\n"
           "  --seed N                seed of everything random in the model (default 1)\n"
           "  --state FILE            the device's saved memory: loaded at start, saved on SIGTERM/SIGINT\n"
           "  --reset-delay MS        how long the device is away after a reset\n"
           "  --boot-busy MS          how long the boot program answers \"becoming ready\" after the\n"
           "                          switch to it (default 500)\n"
           "  --cover-open            start with the cover open\n"
           "  --no-return-after-reset the device does not come back after a reset\n"
           "  --usb-link              every command takes the time of a USB 2.0 link\n"
           "  --fail-opcode OP[:SUB]=KEY/ASC/ASCQ  every such command fails with this sense (hex)\n"
           "  --control PATH          read scenario controls a line at a time from PATH (a FIFO,\n"
           "                          reopened whenever its writer closes it; - = standard input)\n"
           "  -h, --help              print these options and exit\n";
}

// Stops at the first bad argument, with out keeping what earlier ones set. A repeated option
// overrides its earlier value, except --fail-opcode, which adds one more fault each time. --help
// does not end the loop, so a bad argument after it still makes the call fail.
bool ParseDaemonArguments(const std::vector<std::string>& args, DaemonOptions& out, std::string& error, bool& help)
{
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. It is taken even when it starts with dashes: "--state --seed"
        // names a file "--seed".
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--model") {
            if (!value(v))
                return false;
            if (!ParseModel(v, out.model)) {
                error = "unknown model: " + v;
                return false;
            }
        } else if (a == "--socket") {
            if (!value(v))
                return false;
            if (v.empty() || v[0] != '/') {
                error = "--socket needs an absolute path";
                return false;
            }
            out.socketPath = v;
        } else if (a == "--state") {
            if (!value(v))
                return false;
            // An empty name has to be refused here, because an empty stateFile means that no state
            // is kept.
            if (v.empty()) {
                error = "--state needs a file name";
                return false;
            }
            out.stateFile = v;
        } else if (a == "--seed") {
            // When the value is missing, this message replaces the one the lambda has set.
            if (!value(v) || !ParseNumber(v, out.seed)) {
                error = "--seed needs a number";
                return false;
            }
        } else if (a == "--reset-delay") {
            unsigned ms = 0;
            if (!value(v) || !ParseNumber(v, ms)) {
                error = "--reset-delay needs milliseconds";
                return false;
            }
            out.resetDelay = std::chrono::milliseconds(ms);
        } else if (a == "--boot-busy") {
            unsigned ms = 0;
            if (!value(v) || !ParseNumber(v, ms)) {
                error = "--boot-busy needs milliseconds";
                return false;
            }
            out.bootBusy = std::chrono::milliseconds(ms);
        } else if (a == "--cover-open") {
            out.coverOpen = true;
        } else if (a == "--no-return-after-reset") {
            out.noReturnAfterReset = true;
        } else if (a == "--usb-link") {
            out.usbLink = true;
        } else if (a == "--control") {
            if (!value(v) || v.empty()) {
                error = "--control needs a path, or - for standard input";
                return false;
            }
            out.controlPath = v;
        } else if (a == "--fail-opcode") {
            DaemonOptions::OpcodeFault f;
            if (!value(v) || !ParseOpcodeFault(v, f)) {
                error = "--fail-opcode needs OP[:SUB]=KEY/ASC/ASCQ in hexadecimal";
                return false;
            }
            out.opcodeFaults.push_back(f);
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    return true;
}

CVScannerDaemon::CVScannerDaemon(DaemonOptions options) : m_options(std::move(options)) {}

CVScannerDaemon::~CVScannerDaemon()
{
    // There is no server when Start was not called or failed early. After a normal Run this is a
    // second Stop.
    if (m_server)
        m_server->Stop();
}

bool CVScannerDaemon::Start(std::string& error)
{
    ScannerConfig config;
    config.model = m_options.model;
    config.seed = m_options.seed;
    // The delays are optional so that a given 0 differs from an option left out, which keeps the
    // configuration's own default.
    if (m_options.resetDelay)
        config.resetDelay = *m_options.resetDelay;
    if (m_options.bootBusy)
        config.bootEntryBusy = *m_options.bootBusy;
    m_scanner = std::make_unique<CVirtualScanner>(config);
    if (m_options.stateFile.empty()) {
        ApplyDemonstrationScenario(*m_scanner);
    } else {
        std::error_code ec;
        // A missing file gives false with ec clear, and the device starts new. An error in ec
        // means the file may be there but could not be looked at, so starting is refused rather
        // than risk SaveState replacing it later.
        const bool exists = std::filesystem::exists(m_options.stateFile, ec);
        if (exists) {
            std::string why;
            if (!m_scanner->LoadState(m_options.stateFile, &why)) {
                error = "cannot load the state file " + m_options.stateFile + ": " + why;
                return false;
            }
            platform::PlatformLog("state loaded from %s", m_options.stateFile.c_str());
        } else if (!ec) {
            platform::PlatformLog("no state file %s yet; starting as a new device", m_options.stateFile.c_str());
        } else {
            error = "cannot read the state file " + m_options.stateFile + ": " + ec.message();
            return false;
        }
    }
    // The option settings come after the state or scenario is in place, so they act on the device
    // as it will be served.
    if (m_options.coverOpen)
        m_scanner->SetCoverOpen(true);
    if (m_options.noReturnAfterReset)
        m_scanner->SetNoReturnAfterReset(true);
    for (const auto& f : m_options.opcodeFaults)
        m_scanner->FailOpcode(f.opcode, f.sub, f.sense);
    if (m_options.usbLink)
        m_link = std::make_unique<CSimulatedUsbLink>(*m_scanner);
    // m_link.get() is null without --usb-link. The link and the scanner are passed unowned and
    // stay owned by this object.
    m_driver = CVirtualStiDriver::ForScanner(*m_scanner, m_link.get());

    m_socketPath = m_options.socketPath;
    if (m_socketPath.empty()) {
        const std::string folder = platform::sti::StiSocketFolder();
        if (folder.empty()) {
            error = "no private runtime folder for the driver socket";
            return false;
        }
        // The default file name is the model name in lower case, so "QF-7410A" gives
        // "qf-7410a.sock". The lambda takes unsigned char because tolower is undefined for
        // negative values.
        std::string name = GetModelInfo(m_options.model).name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        m_socketPath = folder + "/" + name + ".sock";
    }
    m_server = std::make_unique<platform::sti::CSocketStiServer>(m_socketPath, m_driver, m_driver->InternalName());
    if (m_server->Start() != platform::sti::StiResult::Ok) {
        error = "cannot serve " + m_socketPath;
        return false;
    }
    platform::PlatformLog("serving %s on %s", m_driver->LocalName().c_str(), m_socketPath.c_str());
    return true;
}

std::string CVScannerDaemon::Control(const std::string& line)
{
    // Blank and comment lines are dropped before the scanner is looked for, so they count as done
    // even before Start.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') {
        return {};
    }
    if (!m_scanner) {
        return "the device is not running";
    }
    return ApplyScenarioLine(*m_scanner, line);
}

bool CVScannerDaemon::SaveState(std::string& error)
{
    // With nothing to write this counts as success, so the process still exits with 0.
    if (m_options.stateFile.empty() || !m_scanner)
        return true;
    std::string why;
    if (!m_scanner->SaveState(m_options.stateFile, &why)) {
        error = "cannot save the state file " + m_options.stateFile + ": " + why;
        return false;
    }
    platform::PlatformLog("state saved to %s", m_options.stateFile.c_str());
    return true;
}

// Needs a Start that returned true, since the scanner and server are used unchecked.
void CVScannerDaemon::Run()
{
    // The scanner was built without a clock of its own and so runs on the process clock; the
    // deadline below must come from that same clock.
    platform::IClock& clock = platform::GetClock();
    std::uint64_t generation = m_scanner->GetPresence().generation;
    while (!m_stop) {
        // The wait ends after kStopPoll at the latest by that clock, which bounds how long a stop
        // request goes unnoticed. A plain timeout returns the same generation and loops again.
        const PresenceState state = m_scanner->WaitPresenceChange(generation, clock.Now() + kStopPoll);
        if (state.generation == generation)
            continue;
        // A departure and an arrival may both have passed since the last look: the socket
        // still goes away and comes back, so the tool's connection ends as it would.
        const bool departed = !state.present || state.generation - generation > 1;
        // From generation 4, a state of 5 and absent is a departure; 6 and present means it left
        // and came back, a difference of 2, so the server is stopped and started. From 5, a 6 is
        // just an arrival.
        generation = state.generation;
        // The server is not running if its last restart failed; there is then no socket to take
        // down or report.
        if (departed && m_server->Running()) {
            m_server->Stop();
            platform::PlatformLog("device left; socket %s removed", m_socketPath.c_str());
        }
        if (state.present) {
            // A failed restart does not end the loop; the next try comes with the next arrival.
            if (m_server->Start() == platform::sti::StiResult::Ok)
                platform::PlatformLog("device arrived; socket %s back", m_socketPath.c_str());
            else
                platform::PlatformLog("device arrived but %s cannot be served", m_socketPath.c_str());
        }
    }
    // Serving ends before Run returns, so the SaveState that follows sees no more commands from
    // the socket.
    m_server->Stop();
}

} // namespace vscanner
