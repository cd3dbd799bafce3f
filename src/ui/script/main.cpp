// korvo-uiscript: runs a script (README.md, "Automating the dialogs") against one of the
// dialog framework's own dialogs, on the headless or the Qt backend.
#include "ui/AllControlsDlg.h"
#include "ui/PasswordDialog.h"
#include "ui/ScriptRunner.h"
#include "ui/headless/HeadlessBackend.h"
#ifdef KORVO_WITH_QT
#include "ui/qt/QtBackend.h"
#include <QApplication>
#endif

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

int Usage()
{
    std::cerr << "usage: korvo-uiscript [--backend headless|qt] [--dialog all-controls|password] <script>\n";
    return 2;
}

// The dialog is built inside the callback, so its constructor and its modal loop both run under
// the script runner. Any name other than "password" opens the all-controls dialog, so main checks
// the name beforehand.
int RunWith(const std::string& dialog, const std::string& script)
{
    ui::CScriptRunner runner(script, std::cout, std::cerr);
    return runner.Run([&] {
        if (dialog == "password") {
            ui::CPasswordDialog dlg;
            dlg.DoModal();
        } else {
            ui::CAllControlsDlg dlg;
            dlg.DoModal();
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    std::string backend = "headless", dialog = "all-controls", file;
    for (int i = 1; i < argc; ++i) {
        // An option that comes last, with no value after it, fails the i + 1 test and falls
        // through to the '-' branch, which ends in the usage text. A second script name ends there
        // too.
        if (!std::strcmp(argv[i], "--backend") && i + 1 < argc)
            backend = argv[++i];
        else if (!std::strcmp(argv[i], "--dialog") && i + 1 < argc)
            dialog = argv[++i];
        else if (argv[i][0] == '-' || !file.empty())
            return Usage();
        else
            file = argv[i];
    }
    if (file.empty() || (dialog != "all-controls" && dialog != "password"))
        return Usage();
    std::ifstream in(file);
    if (!in) {
        std::cerr << "cannot read " << file << "\n";
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (backend == "headless") {
        ui::CHeadlessBackend be(ui::CHeadlessBackend::Time::Real);
        return RunWith(dialog, ss.str());
    }
#ifdef KORVO_WITH_QT
    if (backend == "qt") {
        // The application object must exist before the backend and outlive it; locals are
        // destroyed in reverse order, which gives exactly that.
        QApplication app(argc, argv);
        ui::CQtBackend be;
        return RunWith(dialog, ss.str());
    }
#endif
    // Reached for an unknown backend name, and for "qt" when KORVO_WITH_QT is not defined.
    std::cerr << "backend " << backend << " is not built in\n";
    return 2;
}
