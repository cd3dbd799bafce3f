/*
 * Fills a dialog with sample data and answers its events by writing short results into other
 * controls, so the effect of an action can be read back as text. OnInitDialog has to run first: it
 * sets the ranges, rows and pictures that the handlers rely on, hosts the child dialog and starts
 * the timer. Each handler then picks out the control ids it knows and ignores the rest.
 */
#include "ui/AllControlsDlg.h"

#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/Pictures.h"

#include <string>

namespace ui {

CAllControlsChildDlg::CAllControlsChildDlg() : CDialog(IDD) {}

// Other messages get 0 here and are not passed on to CDialog. A wParam of 21 puts "21" into
// control 201 and returns 42.
LResult CAllControlsChildDlg::OnMessage(unsigned msg, WParam wParam, LParam)
{
    if (msg != kSetValue)
        return 0;
    SetDlgItemText(201, std::to_string(wParam));
    return static_cast<LResult>(wParam * 2);
}

CAllControlsDlg::CAllControlsDlg() : CDialog(IDD) {}

bool CAllControlsDlg::OnInitDialog()
{
    // The columns come before the rows because InsertItem sizes a new row by the columns that
    // exist.
    CControl& list = Item(121);
    list.InsertColumn("Item", 90);
    list.InsertColumn("Value", 60);
    const char* rows[][2] = {{"Front sensor", "On"}, {"Rear sensor", "Off"}, {"Cover", "Closed"}};
    for (auto& r : rows)
        list.SetItemText(list.InsertItem(r[0]), 1, r[1]);

    CControl& combo = Item(122);
    for (const char* s : {"Simplex", "Duplex", "Front only"})
        combo.AddString(s);
    combo.SetCurSel(0);
    CControl& comboEx = Item(123);
    // The second argument of AddString indexes this list, so "Blue" with 2 goes with
    // kPictureError.
    comboEx.SetImageList({kPictureInformation, kPictureWarning, kPictureError});
    comboEx.AddString("Red", 0);
    comboEx.AddString("Green", 1);
    comboEx.AddString("Blue", 2);
    comboEx.SetCurSel(2);

    CControl& track = Item(131);
    track.SetRange(0, 100);
    track.SetLineStep(1);
    track.SetPageStep(10);
    track.SetPos(30);
    Item(134).SetRange(0, 100);
    Item(134).SetPos(5);
    CControl& scroll = Item(135);
    scroll.SetRange(0, 50);
    scroll.SetPageStep(10);
    Item(136).SetRange(0, 10);

    Item(141).SetPicture(kPictureAppIcon);
    GraphData g;
    g.minValue = 0;
    g.maxValue = 255;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> curve;
        // Curve c runs from 40c to 40c + 126, so the highest point is 80 + 126 = 206, inside the
        // range 0..255.
        for (int i = 0; i < 64; ++i)
            curve.push_back(40.0 * c + 2.0 * i);
        g.curves.push_back(curve);
    }
    Item(142).SetGraph(g);
    ImageData img;
    img.width = img.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The largest value is 31 * 8 = 248, which fits a byte. Three bytes per pixel give 32
            // * 32 * 3 = 3072, the count SetImage demands before it keeps an image.
            img.rgb.push_back(static_cast<std::uint8_t>(x * 8));
            img.rgb.push_back(static_cast<std::uint8_t>(y * 8));
            img.rgb.push_back(128);
        }
    Item(143).SetImage(img);

    CreateChild(m_child, 150);
    SetAccelerator(Key::F1, kHelpCommand);
    AddSystemMenuItem(kHelpCommand, "&About...");
    SetTimer(1, 100);
    return true;
}

bool CAllControlsDlg::OnCommand(int id, int code)
{
    if (id == 101 && code == BN_CLICKED) {
        const int r = MessageBox(this, "Push pressed.", Caption(), MB_OKCANCEL);
        SetDlgItemText(116, r == IDOK ? "Answer: OK" : "Answer: Cancel");
        return true;
    }
    if (id == 107 && code == BN_CLICKED) {
        CFileDialog dlg(true, "mot", "", "Firmware (*.mot)|*.mot|All Files (*.*)|*.*||", "Open Firmware");
        SetDlgItemText(114, dlg.DoModal() == IDOK ? dlg.GetPathName() : "(cancelled)");
        return true;
    }
    // Matched by id alone, because F1 and the system menu entry are both registered with this id.
    if (id == kHelpCommand) {
        MessageBox(this, "No help for the test dialog.", Caption(), MB_OK);
        return true;
    }
    if ((id == 122 || id == 123) && code == CBN_SELENDOK) {
        SetDlgItemText(117, GetDlgItemText(id));
        return true;
    }
    return false;
}

void CAllControlsDlg::OnTimer(int id)
{
    if (id != 1)
        return;
    CControl& p = Item(136);
    // Starting from 0, the tenth tick reaches the maximum of 10 and the timer stops itself.
    p.SetPos(p.Pos() + 1);
    SetDlgItemInt(144, p.Pos());
    if (p.Pos() >= p.Max())
        KillTimer(1);
}

void CAllControlsDlg::OnScroll(int id, ScrollCode code, int pos)
{
    if (id == 131) {
        SetDlgItemInt(132, pos);
        return;
    }
    if (id != 135)
        return;
    CControl& s = Item(135);
    switch (code) {
    // SetPos clamps, so no case checks the ends: a page down from 45 gives 50, not 55.
    case ScrollCode::LineUp: s.SetPos(s.Pos() - 1); break;
    case ScrollCode::LineDown: s.SetPos(s.Pos() + 1); break;
    case ScrollCode::PageUp: s.SetPos(s.Pos() - s.PageStep()); break;
    case ScrollCode::PageDown: s.SetPos(s.Pos() + s.PageStep()); break;
    case ScrollCode::ThumbTrack:
    case ScrollCode::ThumbPosition: s.SetPos(pos); break;
    default: break;
    }
}

void CAllControlsDlg::OnNotify(CNotify& n)
{
    if (n.id == 121 && n.kind == NotifyKind::ListItemChanged && n.row >= 0)
        SetDlgItemText(117, Item(121).GetItemText(n.row, 0));
}

} // namespace ui
