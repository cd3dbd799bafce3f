// korvotool: the service tool's executable. It reads its options, installs the dialog backend
// (Qt windows, or headless with --headless) and the script driver when asked, attaches the
// virtual scanner when asked, and runs the application object.
#include "app/AppOptions.h"
#include "app/KorvoToolApp.h"
#include "app/VirtualScannerAttachment.h"
#include "app/base/AccessCodeAdmin.h"
#include "app/base/AccessCodeTable.h"
#include "platform/Profile.h"
#include "platform/devwatch/SocketDeviceWatcher.h"
#include "platform/devwatch/UdevMonitor.h"
#include "ui/ScriptRunner.h"
#include "ui/WindowManager.h"
#include "ui/headless/HeadlessBackend.h"
#include "vscanner/ScenarioControl.h"
#include "vscanner/VirtualScanner.h"
#ifdef KORVO_WITH_QT
#include "ui/qt/QtBackend.h"
#include <QApplication>
#endif

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadScript(const std::string& file, std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

// Runs the application on the installed backend: the role, then the device cycles. The exit
// code is 0 when the tool ended (also when the user gave up), 1 when the script failed or a
// dialog was left waiting with nothing to answer it, 2 when the virtual scanner is unknown.
int RunTool(const std::string& program, const AppOptions& options, const CKorvoToolApp::Sources& sources,
            const std::string& script)
{
    std::unique_ptr<CVirtualScannerAttachment> virtualScanner;
    if (options.virtualScanner) {
        virtualScanner = CVirtualScannerAttachment::Attach(*options.virtualScanner);
        if (!virtualScanner) {
            std::cerr << program << ": no virtual scanner of model \"" << *options.virtualScanner << "\"\n";
            return 2;
        }
    }
    platform::devwatch::CUdevMonitor usbMonitor;
    platform::devwatch::CSocketDeviceWatcher socketWatcher;
    CKorvoToolApp app(sources);
    auto runApp = [&] {
        if (app.InitInstance() == kRoleNone)
            return;
        // Arrivals make the waits for a scanner quicker; without them the tool relies on its
        // timers. Each source writes to the log (started by now) why it could not start.
        usbMonitor.Start();
        socketWatcher.Start();
        app.Run();
    };
    auto& wm = ui::CWindowManager::Get();
    if (options.scriptFile) {
        ui::CScriptRunner runner(script, std::cout, std::cerr);
        // "host vscanner <control>": the attached virtual scanner's scenario controls.
        runner.SetHostCommand([&](const std::vector<std::string>& args) -> std::string {
            if (args.empty() || args[0] != "vscanner")
                return "unknown host command " + (args.empty() ? std::string() : args[0]);
            if (!virtualScanner)
                return "no virtual scanner is attached (--virtual-scanner)";
            return vscanner::ApplyScenario(virtualScanner->Device(), {args.begin() + 1, args.end()});
        });
        return runner.Run(runApp);
    }
    wm.ClearFailures();
    runApp();
    const auto failures = wm.Failures();
    for (const auto& f : failures)
        std::cerr << program << ": " << f << "\n";
    return failures.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 0 ? argv[0] : "korvotool";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    AppOptions options;
    std::string error;
    if (!ParseAppOptions(args, std::getenv(kVirtualScannerEnv), options, error)) {
        std::cerr << program << ": " << error << "\nTry '" << program << " --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << AppUsage(program);
        return 0;
    }
    if (options.version) {
        std::cout << "korvotool " << KORVO_VERSION << "\n";
        return 0;
    }
    if (options.setAccessCodeRole) {
        std::string message;
        const bool ok = PromptAndSetAccessCode(CAccessCodeTable::DefaultFile(),
                                               *options.setAccessCodeRole, 0, 2, message);
        std::cerr << message << "\n";
        return ok ? 0 : 1;
    }

    CKorvoToolApp::Sources sources;
    if (options.profileDir) {
        platform::CProfileStore::SetFolderOverride(std::filesystem::path(*options.profileDir));
        sources.profileFolder = *options.profileDir;
    }
    std::string script;
    if (options.scriptFile && !ReadScript(*options.scriptFile, script)) {
        std::cerr << program << ": cannot read the script " << *options.scriptFile << "\n";
        return 2;
    }

    if (options.headless) {
        ui::CHeadlessBackend backend;
        return RunTool(program, options, sources, script);
    }
#ifdef KORVO_WITH_QT
    QApplication qtApp(argc, argv);
    ui::CQtBackend backend;
    return RunTool(program, options, sources, script);
#else
    std::cerr << program << ": this build has no windowed backend; run it with --headless "
                            "and a --script that drives the dialogs.\n";
    return 2;
#endif
}
