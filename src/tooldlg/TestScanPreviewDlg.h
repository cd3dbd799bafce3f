#pragma once

#include "pipeline/core/Image.h"
#include "ui/Control.h"
#include "ui/Dialog.h"

#include <string>

// Shows one test-scanned page (template 197): the front side and, for a two-sided page, the
// back side, each reduced as a whole into its view. "&Save..." asks for a bitmap file (the
// last test-scan file offered first, profile text "TesselFile" directly under the tool's key)
// and writes the page there as scanned, both sides side by side.
class CTestScanPreviewDlg : public ui::CDialog {
public:
    static constexpr int kTemplateId = 197;
    static constexpr int IDC_FRONT_LABEL = 1001;
    static constexpr int IDC_BACK_LABEL = 1002;
    static constexpr int IDC_FRONT = 1003;
    static constexpr int IDC_BACK = 1004;
    static constexpr int IDC_INFO = 1005;
    static constexpr int IDC_SAVE = 1006;
    // A side is reduced by a whole factor until neither edge is longer than this.
    static constexpr int kViewEdge = 320;
    static constexpr const char* kFilter = "Bmp File(*.bmp)|*.bmp|All Files(*.*)|*.*||";

    CTestScanPreviewDlg(const CImage& page, bool duplex, ui::CDialog* parent = nullptr);

    // The file the page was last saved to; empty while it was not.
    const std::string& SavedPath() const { return m_savedPath; }

    // One side of the page reduced by `factor` (every factor-th pixel of every factor-th
    // line), as the view shows it. Side 1 is the back side of a two-sided page.
    static ui::ImageData SideView(const CImage& page, bool duplex, int side, int factor);
    // The smallest whole factor that brings both edges of a side within kViewEdge.
    static int ReductionFor(const CImage& page, bool duplex);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void Save();

    const CImage& m_page;
    bool m_duplex;
    std::string m_info;
    std::string m_savedPath;
};
