/*
 * Shows the feed sensor's present value and its reference, and writes a reference typed by the
 * user. Set passes the text through ParseReference, sends a valid number to the scanner and reads
 * the reference back whatever the outcome, so refused text does not stay in the field. Failed
 * reads on display are ignored and show as 0, while a failed write is logged and reported.
 */
#include "service/FeedSensorAdjustmentDlg.h"

#include "Scanner/ScannerKorvo.h"
#include "app/base/LocText.h"
#include "app/base/Log.h"
#include "link/CmdError.h"
#include "service/ServiceScanner.h"
#include "ui/MessageBox.h"

#include <charconv>

namespace {

const char* const kWriteFailed =
    "Feed sensor adjust is error.\nMay be this scanner can not detect the paper on tray.\nPlease check the feed sensor.";
const char* const kNotAValue = "The value must be a number from 0 to 65535.";

} // namespace

CFeedSensorAdjustmentDlg::CFeedSensorAdjustmentDlg(ui::CDialog* parent) : CDialog(kTemplateId, parent) {}

std::optional<std::uint16_t> CFeedSensorAdjustmentDlg::ParseReference(const std::string& text)
{
    // Only blanks are trimmed, so " 12 " gives 12 but a tab is refused by the digit test below.
    std::size_t first = text.find_first_not_of(' ');
    std::size_t last = text.find_last_not_of(' ');
    // An empty or all-blank text has no first character; this must be ruled out before the
    // positions are used as offsets.
    if (first == std::string::npos)
        return std::nullopt;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // Digits only: a sign, a fraction or a letter makes it no reference value.
    for (const char* p = begin; p != end; ++p)
        if (*p < '0' || *p > '9')
            return std::nullopt;
    // Parsed in a type wider than the result, so that 65536 is seen as too large instead of
    // wrapping to 0. A number too long even for this type comes back as an error in ec.
    unsigned long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool CFeedSensorAdjustmentDlg::OnInitDialog()
{
    ShowReference();
    // The sensor value is read in a call of its own, so a failed reference read does not keep it
    // from being shown. The 0 stays when this read fails.
    std::uint16_t sensor = 0;
    IgnoreCmdError("reading the feed sensor's value", [&] { sensor = ServiceScanner().GetFeedSensorValue(); });
    SetDlgItemInt(IDC_SENSOR_VALUE, sensor);
    return true;
}

void CFeedSensorAdjustmentDlg::ShowReference()
{
    std::uint16_t value = 0;
    IgnoreCmdError("reading the feed sensor reference", [&] { value = ServiceScanner().GetFeedSensorReference(); });
    SetDlgItemInt(IDC_VALUE, value);
}

bool CFeedSensorAdjustmentDlg::OnCommand(int id, int code)
{
    if (code != ui::BN_CLICKED)
        return false;
    // This button shares its id with the Cancel command; returning true reports the command as
    // handled.
    if (id == IDC_SET) {
        Set();
        return true;
    }
    if (id == IDC_CLOSE) {
        EndDialog(ui::IDOK);
        return true;
    }
    return false;
}

void CFeedSensorAdjustmentDlg::Set()
{
    const std::string text = GetDlgItemText(IDC_VALUE);
    // The write is attempted in the second condition below, which is reached only with a value
    // present, so dereferencing it there is valid.
    const std::optional<std::uint16_t> value = ParseReference(text);
    if (!value) {
        LogPrintf("Feed sensor reference: \"%s\" refused, nothing written\n", text.c_str());
        ui::MessageBox(this, LocalText(kNotAValue), ui::ApplicationName(), ui::MB_OK);
    } else if (auto error = CatchCmdError([&] { ServiceScanner().SetFeedSensorReference(*value); })) {
        LogPrintf("Feed sensor reference %u not written: %s\n", static_cast<unsigned>(*value), error->what());
        ui::MessageBox(this, LocalText(kWriteFailed), ui::ApplicationName(), ui::MB_OK);
    } else {
        LogPrintf("Feed sensor reference set to %u\n", static_cast<unsigned>(*value));
    }
    // The field shows what the scanner holds now.
    ShowReference();
}
