/*
 * Reads the configuration items from the scanner when the dialog opens, then shows, rereads or
 * writes the one selected in the list. The held bytes in m_items feed both the value panel and the
 * status line through ShowItem. A write goes from the panel's text through a range check into a
 * copy of the item, then to the scanner, and a reread refreshes the held bytes.
 */
#include "tooldlg/ScannerCfgDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "service/ServiceScanner.h"
#include "ui/MessageBox.h"

CScannerCfgDlg::CScannerCfgDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent), m_valuePanel(this) {}

bool CScannerCfgDlg::OnInitDialog()
{
    CreateChild(m_valuePanel, IDC_PANEL_FRAME);
    ui::CControl& list = Item(IDC_ITEMS);
    for (CScannerCfg& item : m_items.Items()) {
        list.AddString(item.name);
        // An item the scanner does not answer shows zero bytes.
        IgnoreCmdError("reading a configuration item", [&] {
            ServiceScanner().VendorRead(item.readFunction, item.readItem, item.bytes.data(),
                                        static_cast<std::uint32_t>(item.bytes.size()));
        });
    }
    list.SetCurSel(0);
    // The list's constructor fills it from a fixed table, so there is a first item to show.
    ShowItem(m_items.Items().front());
    return true;
}

bool CScannerCfgDlg::OnCommand(int id, int code)
{
    if (id == IDC_ITEMS && code == ui::CBN_SELENDOK) {
        if (CScannerCfg* item = Selected())
            ShowItem(*item);
        return true;
    }
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_SET:
        Set();
        return true;
    case IDC_GET:
        Get();
        return true;
    case IDC_CLOSE:
        EndDialog(ui::IDCANCEL);
        return true;
    default:
        return false;
    }
}

bool CScannerCfgDlg::PreTranslateKey(ui::Key key, int /*focusId*/)
{
    // "&Set" has the cancel id; Escape closes the dialog rather than writing.
    if (key != ui::Key::Escape)
        return false;
    EndDialog(ui::IDCANCEL);
    return true;
}

CScannerCfg* CScannerCfgDlg::Selected()
{
    // The selection is matched by its text, so the strings added to the list must equal the item
    // names. Null when no name matches, which the callers test for.
    return m_items.Find(Item(IDC_ITEMS).Text());
}

void CScannerCfgDlg::ShowItem(const CScannerCfg& item)
{
    m_valuePanel.ShowWindow(item.editorKind == 0);
    m_valuePanel.ShowValue(item.Value());
    SetDlgItemText(IDC_STATUS, item.StatusText());
}

bool CScannerCfgDlg::ReadItem(CScannerCfg& item)
{
    // A failed read leaves the held bytes as they were.
    std::vector<std::uint8_t> bytes(item.bytes.size());
    try {
        ServiceScanner().VendorRead(item.readFunction, item.readItem, bytes.data(),
                                    static_cast<std::uint32_t>(bytes.size()));
    } catch (const CCmdError& e) {
        ShowCommandError(*this, e);
        return false;
    }
    // The new buffer has the old one's size, so the item's range stays the same.
    item.bytes = std::move(bytes);
    return true;
}

void CScannerCfgDlg::Get()
{
    CScannerCfg* item = Selected();
    if (item && ReadItem(*item))
        ShowItem(*item);
}

void CScannerCfgDlg::Set()
{
    CScannerCfg* item = Selected();
    if (!item)
        return;
    // The check must come before SetValue, which keeps the low bytes: 70000 in a two-byte item
    // would be stored as 4464.
    const auto value = m_valuePanel.EditedValue(item->MaxValue());
    if (!value) {
        const std::string base = m_valuePanel.Hex() ? "hexadecimal" : "decimal";
        const std::string range = FormatCfgValue(item->MaxValue(), m_valuePanel.Hex());
        const std::string text = item->name + ": \"" + m_valuePanel.GetDlgItemText(CScannerCfgValueDlg::IDC_VALUE) + "\" is not a " + base +
                                 " number from 0 to " + range + ". Nothing was written.";
        LogPrintf("%s\n", text.c_str());
        ui::MessageBox(this, text, "", ui::MB_OK | ui::MB_ICONWARNING | ui::MB_TOPMOST);
        return;
    }
    // The value goes into a copy, so a refused write leaves the held item unchanged.
    CScannerCfg written = *item;
    written.SetValue(*value);
    try {
        ServiceScanner().VendorWrite(written.writeFunction, written.writeItem, written.bytes.data(),
                                     static_cast<std::uint32_t>(written.bytes.size()));
    } catch (const CCmdError& e) {
        ShowCommandError(*this, e);
        // Without a reread or ShowItem here, the typed text stays in the edit for another try.
        return;
    }
    // What the scanner holds now, not what was typed.
    if (ReadItem(*item))
        ShowItem(*item);
}
