/*
 * Lets a user view and change the scanner's scale factors and registration distances, start the
 * adjustments that measure them, and scan a sheet for an on-screen preview. Values travel from the
 * scanner into the members and from there to the controls; the scale sliders update their members
 * as they move, while the distances stay as text in their fields until they are set. Distances are
 * held in dots at 600 dpi and shown in millimetres. Preview pictures pass through two files in a
 * private temporary folder, which are removed when the window goes.
 */
#include "adjustui/ScallingControlDialog.h"

#include "Scanner/AppScanner.h"
#include "Scanner/ScannerKorvo.h"
#include "adjustui/AdjustmentDlg.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "app/base/UserRole.h"
#include "link/CmdError.h"
#include "pipeline/core/BmpReader.h"
#include "pipeline/core/BmpWriter.h"
#include "pipeline/core/Image.h"
#include "platform/FileOps.h"
#include "platform/TempFolder.h"
#include "ui/Localise.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

struct Resolution {
    const char* text;
    std::uint16_t x, y; // dpi
};

constexpr Resolution kResolutions[] = {
    {"300 dpi", 300, 300},
    {"600 dpi", 600, 600},
};

// The last entry scans with A4 dimensions too, but with fullLength set, which is handed on to
// ScanPaper.
struct PaperSize {
    const char* text;
    int widthTenths, lengthTenths; // tenths of a millimetre, so the pixel counts come out exact
    bool fullLength;
};

constexpr PaperSize kSizes[] = {
    {"A4", 2100, 2970, false},
    {"Letter", 2159, 2794, false},
    {"Auto Size", 2100, 2970, true},
};

// Dots at 600 dpi per millimetre, as a fraction.
constexpr double kDotsPerMmNum = 6000.0;
constexpr double kDotsPerMmDen = 254.0;

} // namespace

CScallingControlDialog::CScallingControlDialog(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

CScallingControlDialog::~CScallingControlDialog()
{
    DeletePreviews();
}

// Shows the deviation from neutral, not the factor itself: kNeutralScale reads "0.00 percent", and
// a value one hundredth above it "1.00 percent".
std::string CScallingControlDialog::PercentText(int scale)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f percent", scale * 100.0 / kNeutralScale - 100.0);
    return text;
}

std::string CScallingControlDialog::FormatMillimetres(double mm)
{
    // Amounts below a tenth become plain zero, which also keeps "-0.0" off the screen: 2 dots are
    // 0.085 mm and show as "0.0", 3 dots are 0.127 mm and show as "0.1".
    if (std::fabs(mm) < 0.1)
        mm = 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", mm);
    return text;
}

std::string CScallingControlDialog::MillimetreText(double dots)
{
    return FormatMillimetres(dots * kDotsPerMmDen / kDotsPerMmNum);
}

// Converts to whole dots, cut towards zero: 1.0 mm is 23.6 dots and gives 23. Returns nothing when
// the result does not fit in 16 signed bits, about 1387 mm either way.
std::optional<std::int16_t> CScallingControlDialog::DotsFromMillimetres(double mm)
{
    const double dots = std::trunc(mm * kDotsPerMmNum / kDotsPerMmDen);
    // Written as a negated "inside" test so that NaN, which strtod can return for typed text, is
    // refused too. The check must come before the cast, as converting an out-of-range double to an
    // integer is undefined.
    if (!(dots >= std::numeric_limits<std::int16_t>::min() && dots <= std::numeric_limits<std::int16_t>::max()))
        return std::nullopt;
    return static_cast<std::int16_t>(dots);
}

double CScallingControlDialog::MillimetresOf(const std::string& text)
{
    // As the C library reads a number: the longest leading part that is one, else 0.
    return std::strtod(text.c_str(), nullptr);
}

// Moves by 0.1 mm and stops at the limits instead of wrapping round. A value at or beyond a limit
// that cannot step further, or lies outside altogether, comes back as the nearer limit.
double CScallingControlDialog::SpinStep(double v, bool up)
{
    if (up && v >= -kSpinLimitMm && v < kSpinLimitMm)
        return v + 0.1;
    if (!up && v > -kSpinLimitMm && v <= kSpinLimitMm)
        return v - 0.1;
    return v < kSpinLimitMm ? -kSpinLimitMm : kSpinLimitMm;
}

CScannerKorvo& CScallingControlDialog::Scanner() const
{
    CScannerKorvo* s = GetAppScanner();
    if (!s)
        throw std::logic_error("the scaling control needs the application's scanner");
    return *s;
}

void CScallingControlDialog::ShowError(const std::string& text)
{
    ui::MessageBox(this, text, "", ui::MB_OK | ui::MB_TOPMOST);
}

// The control ranges are set before LoadValues, which places the sliders at the scanner's values.
bool CScallingControlDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    ui::LocaliseDialog(*this);
    Item(IDC_FACTORY_SCALE).SetRange(kFactoryMin, kFactoryMax);
    Item(IDC_USER_SCALE).SetRange(kUserMin, kUserMax);
    // Both lists are filled in table order, because PreviewScan uses the selected index directly
    // as the table index.
    for (const Resolution& r : kResolutions)
        Item(IDC_RESOLUTION).AddString(LocalText(r.text));
    for (const PaperSize& s : kSizes)
        Item(IDC_SIZE).AddString(LocalText(s.text));
    Item(IDC_RESOLUTION).SetCurSel(0);
    Item(IDC_SIZE).SetCurSel(0);
    Item(IDC_ZOOM).SetRange(0, kMaxZoom);
    Item(IDC_ZOOM).SetPos(0);
    // With nothing enlarged there is nothing to scroll; ShowView widens these ranges when the zoom
    // changes.
    for (int id : {IDC_FRONT_HSCROLL, IDC_FRONT_VSCROLL, IDC_BACK_HSCROLL, IDC_BACK_VSCROLL}) {
        Item(id).SetRange(0, 0);
        Item(id).SetPos(0);
    }
    if (GetUserRole() == kRoleAdmin) {
        ShowItem(IDC_SCALE_ADJUSTMENT, true);
        EnableItem(IDC_SCALE_ADJUSTMENT, true);
    }
    LoadValues();
    return true;
}

// Reads everything from the scanner and refreshes the controls only if all of it arrived. In boot
// mode nothing is read.
void CScallingControlDialog::LoadValues()
{
    CScannerKorvo& s = Scanner();
    if (s.IsBootMode())
        return;
    // The values read before a failure stay; the controls keep what they showed.
    auto error = CatchCmdError([&] {
        m_factory = s.GetFactoryScale();
        m_user = s.GetUserScale();
        const auto regist = s.GetRegistData(0);
        // The distances are signed but arrive in unsigned form, so the cast restores the sign:
        // 65526 becomes -10. The pair holds the off distance first, then the on distance.
        m_registOff = static_cast<std::int16_t>(regist.first);
        m_registOn = static_cast<std::int16_t>(regist.second);
    });
    if (error) {
        LogIgnoredCmdError("reading the scale and registration values", *error);
        return;
    }
    ShowValues();
}

void CScallingControlDialog::ShowValues()
{
    SetDlgItemText(IDC_FACTORY_TEXT, PercentText(m_factory));
    SetDlgItemText(IDC_USER_TEXT, PercentText(m_user));
    SetDlgItemText(IDC_REGIST_ON, MillimetreText(m_registOn));
    SetDlgItemText(IDC_REGIST_OFF, MillimetreText(m_registOff));
    Item(IDC_FACTORY_SCALE).SetPos(m_factory);
    Item(IDC_USER_SCALE).SetPos(m_user);
}

// Works in two passes: both texts are converted before either member changes, so a refused second
// entry leaves the first as it was. The scales need no reading here, since OnScroll keeps their
// members up to date.
void CScallingControlDialog::SetValues()
{
    // A distance the scanner's field cannot hold would be stored as another one: refused
    // before anything is written.
    struct Entry {
        int id;
        const char* name;
        double* dots;
    };
    const Entry entries[] = {{IDC_REGIST_ON, "Regist On", &m_registOn}, {IDC_REGIST_OFF, "Regist Off", &m_registOff}};
    std::int16_t dots[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string text = GetDlgItemText(entries[i].id);
        const auto d = DotsFromMillimetres(MillimetresOf(text));
        if (!d) {
            ShowError(LocalText(entries[i].name) + ": \"" + text + "\" " +
                      LocalText("is outside the range the scanner can hold") + " (" +
                      MillimetreText(std::numeric_limits<std::int16_t>::min()) + " .. " +
                      MillimetreText(std::numeric_limits<std::int16_t>::max()) + " mm)");
            return;
        }
        dots[i] = *d;
    }
    for (int i = 0; i < 2; ++i)
        *entries[i].dots = dots[i];
    WriteValues(false);
}

// Puts the neutral values into members and controls first and then writes them, so the window
// shows them even if the write ends in an error.
void CScallingControlDialog::ResetValues()
{
    if (Scanner().IsBootMode())
        return;
    m_factory = kNeutralScale;
    m_user = kNeutralScale;
    m_registOn = 0;
    m_registOff = 0;
    ShowValues();
    WriteValues(true);
}

// Sends both scales in the order asked for, then the distances. A command error skips the
// remaining writes, but what was already sent is not taken back.
void CScallingControlDialog::WriteValues(bool factoryFirst)
{
    CScannerKorvo& s = Scanner();
    auto error = CatchCmdError([&] {
        if (factoryFirst) {
            s.SetFactoryScale(static_cast<std::uint16_t>(m_factory));
            s.SetUserScale(static_cast<std::uint16_t>(m_user));
        } else {
            s.SetUserScale(static_cast<std::uint16_t>(m_user));
            s.SetFactoryScale(static_cast<std::uint16_t>(m_factory));
        }
        // The cast goes through the signed type on purpose: -10 becomes 65526, whereas converting
        // a negative double straight to unsigned is undefined. The off distance goes first, as in
        // the pair LoadValues reads.
        s.SetRegistData(0, static_cast<std::uint16_t>(static_cast<std::int16_t>(m_registOff)),
                        static_cast<std::uint16_t>(static_cast<std::int16_t>(m_registOn)));
    });
    if (error)
        ShowError(error->GetMessageText());
}

// Runs one job in a modal window and comes back when it has closed. After a success the values are
// read again, as the adjustment may have changed them in the scanner.
void CScallingControlDialog::RunAdjustment(bool scaleRate)
{
    CAdjustmentDlg runner(this);
    runner.m_owner = this;
    if (scaleRate) {
        runner.m_scaleRate = true;
    } else {
        runner.m_connectCheck1 = true;
        runner.m_registration = true;
    }
    // A failed adjustment has told its error already; nothing here changes.
    if (runner.DoModal() != ui::IDOK)
        return;
    LoadValues();
}

// Scans both sides in colour, saves them as bitmaps and shows them. LoadPreviews runs after a
// failure as well; if that came before the new paths were set, it shows the files of the previous
// scan again.
void CScallingControlDialog::PreviewScan()
{
    const int ri = Item(IDC_RESOLUTION).CurSel();
    const int si = Item(IDC_SIZE).CurSel();
    // A list without a valid selection falls back to the first entry.
    const Resolution& r = kResolutions[ri >= 0 && ri < static_cast<int>(std::size(kResolutions)) ? ri : 0];
    const PaperSize& size = kSizes[si >= 0 && si < static_cast<int>(std::size(kSizes)) ? si : 0];
    // Tenths of a millimetre times dpi over 254 gives pixels, rounded down: A4 at 300 dpi is 2480
    // x 3507, and Letter comes out exactly at 2550 x 3300.
    const std::int32_t width = r.x * size.widthTenths / 254;
    const std::int32_t length = r.y * size.lengthTenths / 254;

    CScannerKorvo& s = Scanner();
    std::string failure;
    auto error = CatchCmdError([&] {
        s.bytesPerLine = s.BytesPerLine(width);
        s.SetResolution(r.x, r.y);
        s.scanOptionFlag = 0;
        s.duplex = 1;
        s.channels = 3;
        // A lamp setup that does not reach its targets still lights the page well enough to look at.
        (void)s.AdjustLampAnapro();
        CImage front, back;
        s.ScanPaper(front, back, 0, 0, width, length, r.x, r.y, size.fullLength, true);
        const std::filesystem::path folder = platform::PrivateTempFolder();
        if (folder.empty()) {
            failure = LocalText("There is no private temporary folder for the preview files.");
            return;
        }
        // The paths are stored before writing, so that DeletePreviews also finds a file whose
        // writing failed half-way.
        m_frontFile = folder / kFrontFileName;
        m_backFile = folder / kBackFileName;
        failure = WriteBmp(front, m_frontFile);
        if (failure.empty())
            failure = WriteBmp(back, m_backFile);
    });
    if (error)
        ShowError(error->GetMessageText());
    else if (!failure.empty())
        ShowError(failure);
    LoadPreviews();
}

void CScallingControlDialog::LoadPreviews()
{
    const std::pair<int, const std::filesystem::path*> sides[] = {{IDC_FRONT, &m_frontFile}, {IDC_BACK, &m_backFile}};
    for (const auto& [id, file] : sides) {
        ui::ImageData image;
        if (!file->empty()) {
            bmp::RgbPicture picture;
            if (const std::string why = ReadBmpRgb(*file, picture); why.empty()) {
                image.width = picture.width;
                image.height = picture.height;
                image.rgb = std::move(picture.rgb);
            } else {
                // A missing or unreadable file leaves its preview empty.
                LogPrintf("Preview not shown: %s\n", why.c_str());
            }
        }
        // The image is set even when it is empty, which clears a picture left from an earlier
        // scan.
        Item(id).SetImage(std::move(image));
    }
    ShowView();
}

// Applies the zoom and scroll positions to each side that has a picture. The zoom is also the
// upper end of the scroll ranges: at zoom 3 the bars run from 0 to 3, at zoom 0 they cannot move.
void CScallingControlDialog::ShowView()
{
    const int zoom = Item(IDC_ZOOM).Pos();
    const int sides[][3] = {{IDC_FRONT, IDC_FRONT_HSCROLL, IDC_FRONT_VSCROLL},
                            {IDC_BACK, IDC_BACK_HSCROLL, IDC_BACK_VSCROLL}};
    for (const auto& side : sides) {
        ui::CControl& view = Item(side[0]);
        if (view.Image().width == 0)
            continue;
        Item(side[1]).SetRange(0, zoom);
        Item(side[2]).SetRange(0, zoom);
        view.SetZoom(zoom);
        view.SetScroll(Item(side[1]).Pos(), Item(side[2]).Pos());
    }
}

// Called from both OnDestroy and the destructor. The paths are kept, so the second call may find
// the files already gone.
void CScallingControlDialog::DeletePreviews()
{
    for (const std::filesystem::path* file : {&m_frontFile, &m_backFile})
        if (!file->empty())
            platform::DefaultFileOps().Remove(*file);
}

void CScallingControlDialog::OnDestroy()
{
    DeletePreviews();
    for (int id : {IDC_FRONT, IDC_BACK})
        Item(id).SetImage({});
}

bool CScallingControlDialog::OnCommand(int id, int code)
{
    if (code != ui::BN_CLICKED)
        return false;
    switch (id) {
    case IDC_SET: SetValues(); return true;
    case IDC_RESET: ResetValues(); return true;
    case IDC_SCALE_ADJUSTMENT: RunAdjustment(true); return true;
    case IDC_REGIST_ADJUSTMENT: RunAdjustment(false); return true;
    case IDC_SCAN: PreviewScan(); return true;
    default: return false;
    }
}

// Moving a scale slider changes only its member and text; nothing reaches the scanner until the
// values are set. For the preview bars the new position is worked out here from the scroll code.
void CScallingControlDialog::OnScroll(int id, ui::ScrollCode code, int pos)
{
    switch (id) {
    case IDC_FACTORY_SCALE:
        m_factory = Item(id).Pos();
        SetDlgItemText(IDC_FACTORY_TEXT, PercentText(m_factory));
        return;
    case IDC_USER_SCALE:
        m_user = Item(id).Pos();
        SetDlgItemText(IDC_USER_TEXT, PercentText(m_user));
        return;
    case IDC_ZOOM: ShowView(); return;
    case IDC_FRONT_HSCROLL:
    case IDC_FRONT_VSCROLL:
    case IDC_BACK_HSCROLL:
    case IDC_BACK_VSCROLL: break;
    default: return;
    }
    ui::CControl& bar = Item(id);
    int p = bar.Pos();
    // A page is a tenth of the range but at least 1, since the ranges are often short: 0 to 5
    // would otherwise give a page of 0 and no movement.
    const int page = std::max(1, (bar.Max() - bar.Min()) / 10);
    switch (code) {
    case ui::ScrollCode::LineUp: p -= 1; break;
    case ui::ScrollCode::LineDown: p += 1; break;
    case ui::ScrollCode::PageUp: p -= page; break;
    case ui::ScrollCode::PageDown: p += page; break;
    case ui::ScrollCode::Top: p = bar.Min(); break;
    case ui::ScrollCode::Bottom: p = bar.Max(); break;
    case ui::ScrollCode::ThumbPosition:
    case ui::ScrollCode::ThumbTrack: p = pos; break;
    // The movement has already been applied by the codes before this one.
    case ui::ScrollCode::EndScroll: return;
    }
    bar.SetPos(p);
    ShowView();
}

// Handles the arrows beside the two distance fields: the field's text is read, stepped and written
// back, so "1.0" becomes "1.1" on an upward click. Only the text changes; SetValues turns it into
// dots later.
void CScallingControlDialog::OnNotify(ui::CNotify& n)
{
    if (n.kind != ui::NotifyKind::SpinDelta || (n.id != IDC_REGIST_ON_SPIN && n.id != IDC_REGIST_OFF_SPIN))
        return;
    // The step works on the edit's millimetres, not on the up-down control's own position.
    n.cancel = true;
    const int edit = n.id == IDC_REGIST_ON_SPIN ? IDC_REGIST_ON : IDC_REGIST_OFF;
    const double v = SpinStep(MillimetresOf(GetDlgItemText(edit)), n.delta > 0);
    SetDlgItemText(edit, FormatMillimetres(v));
}
