#include "service/CountersDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/UserRole.h"
#include "cdb/ServiceData.h"
#include "link/CmdError.h"
#include "service/ServiceScanner.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

struct CounterRow {
    int edit;
    int spin;     // 0: no range is set for it
    int button;
    int label;    // 0: an unnamed label, or none
    std::size_t field;
    std::uint32_t mask;
    bool admin;
};

constexpr CounterRow kRows[] = {
    {CCountersDlg::IDC_TOTAL, 1048, CCountersDlg::IDC_SET_TOTAL, 0, CServiceData::kTotalCount, 0x001, false},
    {CCountersDlg::IDC_JAM1, 1049, CCountersDlg::IDC_SET_JAM1, 0, CServiceData::kJamCountP01, 0x002, false},
    {CCountersDlg::IDC_JAM2, 1050, CCountersDlg::IDC_SET_JAM2, 0, CServiceData::kJamCountP02, 0x004, false},
    {CCountersDlg::IDC_JAM3, 1051, CCountersDlg::IDC_SET_JAM3, 0, CServiceData::kJamCountP03, 0x008, false},
    {CCountersDlg::IDC_REPLACE1, 1055, CCountersDlg::IDC_SET_REPLACE1, 1330, CServiceData::kReplacementCount1, 0x020, true},
    {CCountersDlg::IDC_REPLACE2, 1056, CCountersDlg::IDC_SET_REPLACE2, 1331, CServiceData::kReplacementCount2, 0x040, true},
    {CCountersDlg::IDC_REPLACE3, 1057, CCountersDlg::IDC_SET_REPLACE3, 1332, CServiceData::kReplacementCount3, 0x080, true},
    {CCountersDlg::IDC_ROLLER_FEED, 1058, CCountersDlg::IDC_SET_ROLLER_FEED, 0, CServiceData::kRollerFeedCount, 0x100, true},
};

constexpr std::uint32_t kAllRows = 0x1EF;
constexpr int kRollerFeedSpin = 1058;
constexpr int kSpinMax = INT_MAX;

// An unsigned 32-bit decimal number, blanks around it allowed; nothing else is one.
bool ParseCounter(const std::string& text, std::uint32_t& out)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const auto last = text.find_last_not_of(" \t");
    unsigned long long v = 0;
    for (auto i = first; i <= last; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > UINT32_MAX)
            return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace

CCountersDlg::CCountersDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

bool CCountersDlg::OnInitDialog()
{
    ui::LocaliseDialog(*this);

    // A page that cannot be read shows every counter as 0.
    CServiceData page;
    if (!IgnoreCmdError("reading the counters", [&] { ServiceScanner().ReadServicePage(page); }))
        page = CServiceData();

    for (const CounterRow& row : kRows)
        if (row.spin != kRollerFeedSpin)
            Item(row.spin).SetRange(0, kSpinMax);
    // The roller feed field starts empty; it shows the count once the page is read after a write.
    ShowPage(page, 0, false);

    if (GetUserRole() == kRoleAdmin) {
        for (const CounterRow& row : kRows) {
            if (!row.admin)
                continue;
            for (int id : {row.edit, row.spin, row.button, row.label}) {
                if (id == 0)
                    continue;
                ShowItem(id, true);
                EnableItem(id, true);
            }
        }
    }
    return true;
}

bool CCountersDlg::OnCommand(int id, int code)
{
    if (code != ui::BN_CLICKED)
        return false;
    if (id == IDC_SET_ALL) {
        SetCounters(kAllRows);
        return true;
    }
    if (id == IDC_RESET_ROLLER) {
        ResetRoller();
        return true;
    }
    for (const CounterRow& row : kRows)
        if (row.button == id) {
            SetCounters(row.mask);
            return true;
        }
    return false;
}

bool CCountersDlg::PreTranslateKey(ui::Key key, int focusId)
{
    // Enter in a count field sets that row and keeps the dialog open.
    if (key != ui::Key::Enter)
        return false;
    for (const CounterRow& row : kRows)
        if (row.edit == focusId) {
            SetCounters(row.mask);
            return true;
        }
    return false;
}

void CCountersDlg::OnNotify(ui::CNotify& n)
{
    // An up-down control counts from what its field shows now, typed values included.
    if (n.kind != ui::NotifyKind::SpinDelta)
        return;
    const ui::CControl* spin = FindControl(n.id);
    if (!spin || !spin->Buddy())
        return;
    std::uint32_t value = 0;
    if (ParseCounter(GetDlgItemText(spin->Buddy()), value))
        n.pos = static_cast<int>(std::clamp<long long>(value, spin->Min(), spin->Max()));
}

std::uint32_t CCountersDlg::WritableRows() const
{
    std::uint32_t mask = 0;
    for (const CounterRow& row : kRows) {
        const ui::CControl& edit = Item(row.edit);
        if (!row.admin || (edit.Visible() && edit.Enabled()))
            mask |= row.mask;
    }
    return mask;
}

void CCountersDlg::ShowPage(const CServiceData& page, std::uint32_t keepTyped, bool withRollerFeed)
{
    for (const CounterRow& row : kRows) {
        if (row.mask & keepTyped)
            continue;
        if (row.edit != IDC_ROLLER_FEED || withRollerFeed)
            SetDlgItemText(row.edit, std::to_string(page.GetLong(row.field)));
    }
    SetDlgItemText(IDC_ROLLER_COUNT, std::to_string(page.GetRollerCount()));
}

void CCountersDlg::ShowWrittenPage(CScannerKorvo& scanner, std::uint32_t keepTyped)
{
    // The fields show what the scanner holds now, so a later Set cannot write back a value
    // the scanner has replaced (a roller reset changes the replacement counts).
    CServiceData page;
    scanner.ReadServicePage(page);
    ShowPage(page, keepTyped, true);
}

void CCountersDlg::SetCounters(std::uint32_t mask)
{
    // Rows hidden from this user are never written: their fields may hold nothing the
    // user has seen (a failed read shows 0), and the scanner's values must survive that.
    mask &= WritableRows();
    std::uint32_t notNumbers = 0;
    std::string report;
    try {
        CScannerKorvo& scanner = ServiceScanner();
        CServiceData page;
        scanner.ReadServicePage(page);
        for (const CounterRow& row : kRows) {
            if (!(row.mask & mask))
                continue;
            const std::string text = GetDlgItemText(row.edit);
            std::uint32_t value = 0;
            if (ParseCounter(text, value)) {
                page.SetLong(row.field, value);
            } else if (text.find_first_not_of(" \t") != std::string::npos) {
                // An empty field means "leave it"; anything else typed is kept and reported.
                notNumbers |= row.mask;
                report += "\n\"" + text + "\"";
            }
        }
        scanner.WriteServicePage(page);
        ShowWrittenPage(scanner, notNumbers);
    } catch (const CCmdError& e) {
        ShowCommandError(*this, e);
    }
    if (!report.empty())
        ui::MessageBox(this, "Not a number, not written:" + report, Caption(), ui::MB_OK | ui::MB_ICONWARNING);
}

void CCountersDlg::ResetRoller()
{
    try {
        CScannerKorvo& scanner = ServiceScanner();
        CServiceData page;
        scanner.ReadServicePage(page);
        page.ResetRoller();
        scanner.WriteServicePage(page);
        // Shown once the scanner holds it, so a failed write does not show a reset.
        ShowWrittenPage(scanner, 0);
    } catch (const CCmdError& e) {
        ShowCommandError(*this, e);
    }
}
