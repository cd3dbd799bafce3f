#pragma once

#include "ui/Dialog.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class CScannerKorvo;

// The manual counterpart of the scale-rate and registration adjustments (template 221): the
// factory and user scale parameters on track bars, the registration "on" and "off" distances
// in millimetres, written together with "&Set"; "Rese&t" writes the neutral values. A write
// that fails is shown. "Sca&n" scans one sheet on both sides into two bitmap files in the
// private temporary folder and shows them side by side with zoom and scroll bars; the files
// are deleted when the dialog goes.
class CScallingControlDialog : public ui::CDialog {
public:
    static constexpr int kTemplateId = 221;
    static constexpr int IDC_FACTORY_SCALE = 1308;
    static constexpr int IDC_FACTORY_TEXT = 1309;
    static constexpr int IDC_USER_SCALE = 1310;
    static constexpr int IDC_USER_TEXT = 1311;
    static constexpr int IDC_REGIST_ON = 1329;
    static constexpr int IDC_REGIST_ON_SPIN = 1327;
    static constexpr int IDC_REGIST_OFF = 1167;
    static constexpr int IDC_REGIST_OFF_SPIN = 1328;
    static constexpr int IDC_SET = 1;
    static constexpr int IDC_RESET = 1165;
    static constexpr int IDC_SCALE_ADJUSTMENT = 1314;
    static constexpr int IDC_REGIST_ADJUSTMENT = 1028;
    static constexpr int IDC_FRONT = 1322;
    static constexpr int IDC_FRONT_HSCROLL = 1323;
    static constexpr int IDC_FRONT_VSCROLL = 1324;
    static constexpr int IDC_BACK = 1332;
    static constexpr int IDC_BACK_HSCROLL = 1333;
    static constexpr int IDC_BACK_VSCROLL = 1334;
    static constexpr int IDC_ZOOM = 1325;
    static constexpr int IDC_RESOLUTION = 1234;
    static constexpr int IDC_SIZE = 1235;
    static constexpr int IDC_SCAN = 3;
    static constexpr int IDC_CLOSE = 2;

    // 8000h is no correction; the factory value corrects at most 1 %, the user value 3 %.
    static constexpr int kNeutralScale = 32768;
    static constexpr int kFactoryMin = 32440, kFactoryMax = 33096;
    static constexpr int kUserMin = 31784, kUserMax = 33752;
    static constexpr int kMaxZoom = 10;
    // The registration distances' spin buttons stop at this many millimetres either way.
    static constexpr double kSpinLimitMm = 5.0;
    static constexpr const char* kFrontFileName = "PreViewFront.bmp";
    static constexpr const char* kBackFileName = "PreViewBack.bmp";

    explicit CScallingControlDialog(ui::CDialog* parent = nullptr);
    ~CScallingControlDialog() override;

    // "%.2f percent" of a scale parameter's correction.
    static std::string PercentText(int scale);
    // Millimetres with one decimal; below 0.1 mm either way is "0.0".
    static std::string FormatMillimetres(double mm);
    // Dots at 600 dpi as millimetres, formatted so.
    static std::string MillimetreText(double dots);
    // Millimetres as dots at 600 dpi, truncated toward zero; nothing when they do not fit the
    // scanner's signed 16-bit field.
    static std::optional<std::int16_t> DotsFromMillimetres(double mm);
    // The edit's text as a decimal number of millimetres; text that is no number reads as 0.
    static double MillimetresOf(const std::string& text);
    // One step of a distance's spin button from v millimetres.
    static double SpinStep(double v, bool up);

    // Where the previews are written (empty until the first scan).
    const std::filesystem::path& FrontFile() const { return m_frontFile; }
    const std::filesystem::path& BackFile() const { return m_backFile; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnScroll(int id, ui::ScrollCode code, int pos) override;
    void OnNotify(ui::CNotify& n) override;
    void OnOK() override {}
    void OnDestroy() override;

private:
    CScannerKorvo& Scanner() const;
    void ShowError(const std::string& text);
    void LoadValues();
    void ShowValues();
    void SetValues();
    void ResetValues();
    void WriteValues(bool factoryFirst);
    void RunAdjustment(bool scaleRate);
    void PreviewScan();
    void LoadPreviews();
    void ShowView();
    void DeletePreviews();

    int m_factory = 0;
    int m_user = 0;
    double m_registOn = 0;  // dots
    double m_registOff = 0; // dots
    std::filesystem::path m_frontFile;
    std::filesystem::path m_backFile;
};
