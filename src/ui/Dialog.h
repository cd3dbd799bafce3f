#pragma once

#include "ui/Control.h"
#include "ui/DialogTemplate.h"
#include "ui/UiTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// A dialog built from a template: run modally with DoModal, or hosted as a child dialog
// inside a frame control of another dialog. All handlers run on the thread that runs the
// dialogs (the GUI thread); only PostMessage may be called from other threads.
//
// A handler that throws CUserException ends silently; any other exception ends the modal
// loops up to the DoModal that opened the dialog, and is rethrown from there.
class CDialog {
public:
    // Builds from the stored template (with the localised font where the rule says so).
    explicit CDialog(int templateId, CDialog* parent = nullptr);
    explicit CDialog(CDialogTemplate t, CDialog* parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally; returns the EndDialog result (kAbortedResult when the run
    // was aborted). The dialog below it is disabled while it runs.
    int DoModal();
    // Ends a modal dialog once the current handler returns. Any integer is a valid result.
    void EndDialog(int result);

    // Hosts a child dialog in the frame control frameId of this dialog; the child's
    // OnInitDialog runs at once. DestroyChild (or the destruction of this dialog) ends it.
    void CreateChild(CDialog& child, int frameId);
    void DestroyChild(CDialog& child);

    // 0 while the dialog has no window; otherwise unique for the process run.
    int Handle() const { return m_handle; }
    bool IsWindow() const { return m_handle != 0; }
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }
    bool IsModal() const { return m_modal; }
    CDialog* Parent() const { return m_parent; }
    int HostFrame() const { return m_hostFrame; }
    const std::vector<CDialog*>& Children() const { return m_children; }
    const CDialogTemplate& Template() const { return m_template; }
    const DialogFont& Font() const { return m_template.font; }

    const std::string& Caption() const { return m_caption; }
    // How failures name the dialog.
    virtual std::string Describe() const { return "dialog \"" + m_caption + "\""; }
    void SetWindowText(const std::string& caption);
    bool WindowEnabled() const { return m_windowEnabled; }
    void EnableWindow(bool enabled);
    // Hosted child dialogs (property pages) are shown and hidden; modal ones are shown.
    bool WindowVisible() const { return m_windowVisible; }
    void ShowWindow(bool visible);
    // A resizable dialog (template "style resizable") has a sizing border; its client size
    // is what the backend last reported (0 x 0 before it is first shown).
    bool Resizable() const { return m_template.resizable; }
    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    int Icon() const { return m_icon; }
    void SetIcon(int iconId);

    // Controls, in template order.
    const std::vector<std::unique_ptr<CControl>>& Controls() const { return m_controls; }
    CControl* FindControl(int id) const;
    // The control of an id; throws std::out_of_range when the template has none.
    CControl& Item(int id) const;

    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, long long value);
    // The text read as a decimal integer; ok (if given) tells whether it was one.
    long long GetDlgItemInt(int id, bool* ok = nullptr) const;
    void CheckDlgButton(int id, int check);
    int IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    void EnableItem(int id, bool enabled);
    void ShowItem(int id, bool visible);

    int FocusId() const { return m_focus; }
    void SetFocusTo(int id);
    // The button that Enter presses when the focus is not on a push button.
    void SetDefID(int id) { m_defId = id; }
    int GetDefID() const { return m_defId; }

    // Timers: periods in milliseconds; setting an existing id restarts it.
    void SetTimer(int id, unsigned periodMs);
    void KillTimer(int id);

    // Queues a private message; safe from any thread. False when the dialog has no window.
    bool PostMessage(unsigned msg, WParam wParam = 0, LParam lParam = 0);
    // Delivers a message at once (on the dialog's thread; from another thread it is
    // carried over to the dialog's thread and waited for).
    LResult SendMessage(unsigned msg, WParam wParam = 0, LParam lParam = 0);

    // Accelerator keys send a command before any other key handling.
    void SetAccelerator(Key key, int commandId);
    // A system-menu entry (the about box); selecting it calls OnSysCommand(commandId).
    void AddSystemMenuItem(int commandId, const std::string& text);
    const std::vector<std::pair<int, std::string>>& SystemMenuItems() const { return m_sysMenu; }

    // ---- Input, as a backend or the automation delivers it (dialog's thread). ----
    void InputClick(int id);
    void InputText(int id, const std::string& text);
    void InputSelect(int id, int index);
    void InputCheck(int id, bool on);
    void InputKey(Key key, int focusId);
    void InputScroll(int id, ScrollCode code, int pos);
    void InputSpin(int id, int delta);
    void InputListSelect(int id, int row);
    void InputClose();
    void InputSysCommand(int commandId);
    // The window's client area now has this size (pixels).
    void InputResize(int width, int height);

    // ---- Framework internals. ----
    void ControlChanged(int id, CControl* c);
    void EditChanged(int id);
    void DeliverMessage(unsigned msg, WParam wParam, LParam lParam);
    void DeliverTimer(int id);
    void Create(CDialog* parent, int hostFrame, bool modal);
    void Destroy();

protected:
    // Return true to let the framework set the focus to the first control.
    virtual bool OnInitDialog() { return true; }
    // Return true when the command was handled; unhandled IDOK / IDCANCEL clicks then
    // call OnOK / OnCancel.
    virtual bool OnCommand(int /*id*/, int /*code*/) { return false; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnTimer(int /*id*/) {}
    // The close box; by default the same as Cancel.
    virtual void OnClose() { Dispatch(IDCANCEL, BN_CLICKED); }
    // The window is about to go; its child dialogs still exist.
    virtual void OnDestroyBegin() {}
    virtual void OnDestroy() {}
    virtual LResult OnMessage(unsigned /*msg*/, WParam, LParam) { return 0; }
    virtual void OnScroll(int /*id*/, ScrollCode /*code*/, int /*pos*/) {}
    virtual void OnNotify(CNotify& /*n*/) {}
    virtual void OnSysCommand(int /*commandId*/) {}
    // The client size changed; controls with grow flags have already followed it.
    virtual void OnSize(int /*width*/, int /*height*/) {}
    // Return true to swallow the key (Enter or Escape) for the focused control.
    virtual bool PreTranslateKey(Key /*key*/, int /*focusId*/) { return false; }

    // Runs a command as a click would.
    void Dispatch(int id, int code);

private:
    template <class F> void Guarded(F&& f);
    void InitControls();

    CDialogTemplate m_template;
    CDialog* m_parent;
    std::vector<std::unique_ptr<CControl>> m_controls;
    std::vector<CDialog*> m_children;
    std::map<Key, int> m_accelerators;
    std::vector<std::pair<int, std::string>> m_sysMenu;
    std::vector<int> m_notifying; // edits whose change notification is running
    std::string m_caption;
    int m_handle = 0;
    int m_hostFrame = 0;
    int m_focus = 0;
    int m_defId = IDOK;
    int m_icon = 0;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_result = 0;
    bool m_ended = false;
    bool m_modal = false;
    bool m_windowEnabled = true;
    bool m_windowVisible = true;

    friend class CWindowManager;
};

} // namespace ui
