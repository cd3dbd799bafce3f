/*
 * Queues status texts on the page; for several lines it queues the growing text once per line, so
 * the last one holds them all.
 */
#include "inspect/CheckProcStatusManager.h"

#include "app/base/LocText.h"
#include "inspect/CheckTemplatePropertyPage.h"

void CCheckProcStatusManager::ShowStatus(const std::string& text)
{
    m_page.QueueStatus(text);
}

void CCheckProcStatusManager::ShowStatusLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += LocalText(line) + "\r\n";
        ShowStatus(text);
    }
}
