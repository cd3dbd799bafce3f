#pragma once

#include <string>
#include <vector>

class CCheckTemplatePropertyPage;

// Shows progress texts on a page's status line; safe from the page's check thread.
class CCheckProcStatusManager {
public:
    explicit CCheckProcStatusManager(CCheckTemplatePropertyPage& page) : m_page(page) {}
    virtual ~CCheckProcStatusManager() = default;

    virtual void ShowStatus(const std::string& text);
    // One text of the localised lines, each ended by "\r\n"; shown as it grows, line by line.
    virtual void ShowStatusLines(const std::vector<std::string>& lines);

private:
    CCheckTemplatePropertyPage& m_page;
};

// The messengers of the single pages: they show texts as their base does.
class CCmosCheckStatusMessanger : public CCheckProcStatusManager {
    using CCheckProcStatusManager::CCheckProcStatusManager;
};
class CMotorCheckStatusMessanger : public CCheckProcStatusManager {
    using CCheckProcStatusManager::CCheckProcStatusManager;
};
class CKeyDetectedStatusMessanger : public CCheckProcStatusManager {
    using CCheckProcStatusManager::CCheckProcStatusManager;
};
class CUssStatusMessanger : public CCheckProcStatusManager {
    using CCheckProcStatusManager::CCheckProcStatusManager;
};
