// korvotool: the service tool's executable. It reads its options, installs the dialog backend
// (and the script driver, when asked), and runs the application object.
#include "app/AppOptions.h"
#include "app/KorvoToolApp.h"
#include "app/base/AccessCodeAdmin.h"
#include "app/base/AccessCodeTable.h"
#include "platform/Profile.h"
#include "ui/ScriptRunner.h"
#include "ui/headless/HeadlessBackend.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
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

    // This build shows its dialogs only on the headless backend, driven by a script.
    if (!options.headless) {
        std::cerr << program << ": this build has no windowed backend; run it with --headless "
                                "and a --script that drives the dialogs.\n";
        return 2;
    }
    std::string script;
    if (options.scriptFile && !ReadScript(*options.scriptFile, script)) {
        std::cerr << program << ": cannot read the script " << *options.scriptFile << "\n";
        return 2;
    }

    ui::CHeadlessBackend backend;
    CKorvoToolApp app(sources);
    UserRole role = kRoleNone;
    int scriptResult = 0;
    if (options.scriptFile) {
        ui::CScriptRunner runner(script, std::cout, std::cerr);
        scriptResult = runner.Run([&] { role = app.InitInstance(); });
    } else {
        role = app.InitInstance();
    }
    if (scriptResult != 0)
        return scriptResult;
    if (role == kRoleNone)
        return 0; // given up: the process ends without a window
    std::cerr << program << ": user role " << role
              << " accepted; the device cycles are not part of this build yet.\n";
    return 1;
}
