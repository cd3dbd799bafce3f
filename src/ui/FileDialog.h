#pragma once

#include "ui/Backend.h"

#include <string>
#include <vector>

namespace ui {

// Reads a filter string in the Windows form "Name (*.ext)|*.ext|All Files (*.*)|*.*||";
// several patterns of one entry are separated by ";". A trailing name without a pattern
// is dropped.
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// A file open or save dialog, run through the backend.
class CFileDialog {
public:
    CFileDialog(bool open, const std::string& defaultExt = "", const std::string& initialPath = "",
                const std::string& filter = "", const std::string& title = "");
    // IDOK with a path chosen, IDCANCEL otherwise.
    int DoModal();
    std::string GetPathName() const { return m_path; }
    const FileDialogRequest& Request() const { return m_req; }

private:
    FileDialogRequest m_req;
    std::string m_path;
};

} // namespace ui
