/*
 * Reduces a scanned page to small views of its sides, shows them with a line of page data, and
 * writes the full page to a bitmap file on request. One factor from ReductionFor serves both
 * sides, and SideView picks the matching pixels from the page. The page is held by reference and
 * must outlive the dialog. Saving uses that page rather than the reduced views.
 */
#include "tooldlg/TestScanPreviewDlg.h"

#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "cdb/ZamArchive.h"
#include "pipeline/core/BmpWriter.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cstdio>

namespace {

// A two-sided page has both sides in each line, so a line of 3400 pixels gives 1700 per side.
int SideWidth(const CImage& page, bool duplex) { return duplex ? page.GetWidth() / 2 : page.GetWidth(); }

} // namespace

CTestScanPreviewDlg::CTestScanPreviewDlg(const CImage& page, bool duplex, ui::CDialog* parent)
    : CDialog(kTemplateId, parent), m_page(page), m_duplex(duplex)
{
}

int CTestScanPreviewDlg::ReductionFor(const CImage& page, bool duplex)
{
    const int edge = std::max(SideWidth(page, duplex), page.GetHeight());
    // Rounds up so the longer edge fits: 2200 lines give (2200 + 319) / 320 = 7, and 2200 / 7
    // rounds up to 315. An empty page still gets 1, since the factor is used as a divisor.
    return std::max(1, (edge + kViewEdge - 1) / kViewEdge);
}

ui::ImageData CTestScanPreviewDlg::SideView(const CImage& page, bool duplex, int side, int factor)
{
    ui::ImageData view;
    const int sideWidth = SideWidth(page, duplex);
    const int samples = page.GetSamplesPerPixel();
    // Returns an empty view for layouts the loop cannot index, and before the factor is divided
    // by.
    if (factor < 1 || sideWidth <= 0 || page.GetHeight() <= 0 || page.GetBitsPerSample() != 8 ||
        (samples != 1 && samples != 3))
        return view;
    // Rounded up to match the loops below: 10 pixels at factor 4 take x = 0, 4 and 8, which is 3.
    view.width = (sideWidth + factor - 1) / factor;
    view.height = (page.GetHeight() + factor - 1) / factor;
    view.rgb.reserve(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height) * 3);
    // A colour line holds its red, green and blue plane-lines one after the other (plane flag
    // 1) or the samples of a pixel side by side.
    const bool planar = page.GetPlaneFlag() == 1;
    const std::size_t planeBytes = static_cast<std::size_t>(page.GetBytesPerLine()) / static_cast<std::size_t>(samples);
    // The back side starts one side width into the same line.
    const std::size_t first = static_cast<std::size_t>(side) * static_cast<std::size_t>(sideWidth);
    for (int y = 0; y < page.GetHeight(); y += factor) {
        const std::uint8_t* line = page.GetLine(y);
        for (int x = 0; x < sideWidth; x += factor) {
            const std::size_t pixel = first + static_cast<std::size_t>(x);
            for (int p = 0; p < 3; ++p) {
                // A gray sample is repeated for red, green and blue.
                const int plane = samples == 1 ? 0 : p;
                // For pixel 5 and blue (plane 2), side-by-side samples give 5 * 3 + 2 = 17;
                // plane-lines of 1000 bytes give 2 * 1000 + 5 = 2005.
                const std::size_t at = planar ? static_cast<std::size_t>(plane) * planeBytes + pixel
                                              : pixel * static_cast<std::size_t>(samples) + static_cast<std::size_t>(plane);
                view.rgb.push_back(line[at]);
            }
        }
    }
    return view;
}

bool CTestScanPreviewDlg::OnInitDialog()
{
    const int factor = ReductionFor(m_page, m_duplex);
    Item(IDC_FRONT).SetImage(SideView(m_page, m_duplex, 0, factor));
    if (m_duplex) {
        Item(IDC_BACK).SetImage(SideView(m_page, m_duplex, 1, factor));
    } else {
        ShowItem(IDC_BACK_LABEL, false);
        ShowItem(IDC_BACK, false);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%d x %d pixels per side, %d dpi, %s, shown at 1/%d", SideWidth(m_page, m_duplex),
                  m_page.GetHeight(), m_page.GetXResolution(), m_page.GetSamplesPerPixel() == 3 ? "colour" : "gray",
                  factor);
    // Kept apart from the control so that a second save replaces the first path in the line
    // instead of adding to it.
    m_info = text;
    SetDlgItemText(IDC_INFO, m_info);
    return true;
}

bool CTestScanPreviewDlg::OnCommand(int id, int code)
{
    if (id == IDC_SAVE && code == ui::BN_CLICKED) {
        Save();
        return true;
    }
    return false;
}

void CTestScanPreviewDlg::Save()
{
    CZamArchiveString lastFile;
    LoadString(lastFile, "", "TesselFile", "");
    ui::CFileDialog files(false, "bmp", lastFile.Get(), kFilter);
    if (files.DoModal() != ui::IDOK)
        return;
    const std::string path = files.GetPathName();
    lastFile.Set(path);
    // The name is stored before the page is written, so it is offered again even if writing fails.
    // Failing to store it is only logged and does not stop the save.
    if (!SaveString(lastFile))
        LogPrintf("The test scan's file name could not be stored in the profile\n");
    const std::string failure = WriteBmp(m_page, path);
    if (!failure.empty()) {
        LogPrintf("The test scan was not saved as %s: %s\n", path.c_str(), failure.c_str());
        ui::MessageBox(this, LocalText("The page was not saved.") + "\n" + failure, "", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // Set only once the file is written; the settings dialog takes a non-empty path as a completed
    // save.
    m_savedPath = path;
    SetDlgItemText(IDC_INFO, m_info + "; saved as " + path);
}
