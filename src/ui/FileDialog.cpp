/*
 * Turns a Windows-style filter string into a backend request and runs it as a modal file dialog.
 * The constructor fills the whole request, so DoModal only hands it over and completes the path
 * that comes back.
 */
#include "ui/FileDialog.h"

#include "ui/WindowManager.h"

#include <filesystem>
#include <sstream>

namespace ui {

std::vector<FileFilter> ParseFileFilter(const std::string& filter)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    std::vector<FileFilter> out;
    // Names and patterns alternate, hence the step of two. "Text|*.txt;*.log||" splits into
    // "Text", "*.txt;*.log" and an empty part, which has no partner and ends the loop.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break; // the "||" end
        FileFilter f;
        f.name = parts[i];
        std::stringstream ss(parts[i + 1]);
        std::string p;
        while (std::getline(ss, p, ';'))
            if (!p.empty())
                f.patterns.push_back(p);
        if (!f.patterns.empty())
            out.push_back(std::move(f));
    }
    return out;
}

CFileDialog::CFileDialog(bool open, const std::string& defaultExt, const std::string& initialPath,
                         const std::string& filter, const std::string& title)
{
    m_req.save = !open;
    m_req.defaultExt = defaultExt.starts_with(".") ? defaultExt.substr(1) : defaultExt;
    m_req.initialPath = initialPath;
    m_req.filters = ParseFileFilter(filter);
    m_req.title = title.empty() ? (open ? "Open" : "Save As") : title;
}

int CFileDialog::DoModal()
{
    auto answer = CWindowManager::Get().Backend().FileDialog(m_req);
    if (!answer || answer->empty())
        return IDCANCEL;
    m_path = *answer;
    // Applies to open and save alike: with "txt" as default, "notes" becomes "notes.txt" while
    // "notes.md" is kept.
    if (!m_req.defaultExt.empty() && std::filesystem::path(m_path).extension().empty())
        m_path += "." + m_req.defaultExt;
    return IDOK;
}

} // namespace ui
