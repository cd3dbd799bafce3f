// korvo-checkpictures: a build step that fails when a dialog template names a picture that
// does not ship with the tool.
#include "ui/Pictures.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: korvo-checkpictures <dialogs folder> <pictures folder> <stamp file>\n";
        return 2;
    }
    try {
        const auto missing = ui::MissingPictures(ui::LoadAllDialogTemplates(argv[1]), argv[2]);
        for (const auto& m : missing)
            std::cerr << m << "\n";
        if (!missing.empty())
            return 1;
    } catch (const ui::TemplateError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::ofstream(argv[3]) << "every picture the templates name ships\n";
    return 0;
}
