// korvo-whiteplot FILE.png [MODEL]: a white-reference light adjustment (paper mode) on the
// built-in virtual scanner through the tool's own road, then a plot of what it wrote for the
// front side in gray at 300 dpi: the raw coefficients ("DokotaiRaw.dat"), the smoothed ones
// ("Dokotai.dat") and the truth, 4096 x the sheet's reflectance / the path's, from the
// device's optics. It draws the README's picture of a light adjustment.
#include "Scanner/ScannerKorvo.h"
#include "adjust/AdjustDataFile.h"
#include "app/VirtualScannerAttachment.h"
#include "link/CmdError.h"
#include "pipeline/LineAverageLayout.h"
#include "platform/TempFolder.h"
#include "platform/TrustedFile.h"
#include "vscanner/ModelInfo.h"
#include "vscanner/Sheet.h"
#include "vscanner/VirtualScanner.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The values of a coefficient file's first record (300 dpi, gray, front).
std::vector<double> FirstRecord(const std::filesystem::path& file, std::string& error)
{
    // Reads the file whole and decodes only the record right behind the file header. On failure it
    // sets error and returns an empty vector; on success error is left untouched, so the caller
    // can test the same string after several calls.
    std::string bytes;
    if (const int err = platform::ReadRegularFile(file, bytes); err != 0) {
        error = "cannot read " + file.string();
        return {};
    }
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t at = adjustfile::kFileHeaderSize;
    // The record header may be decoded only when the file is long enough to hold it.
    if (bytes.size() < at + adjustfile::kRecordHeaderSize) {
        error = file.string() + " holds no record";
        return {};
    }
    const adjustfile::RecordHeader h = adjustfile::DecodeRecordHeader({b + at, adjustfile::kRecordHeaderSize});
    const std::size_t data = at + adjustfile::kRecordHeaderSize;
    // The plot compares pixel by pixel with Truth, which is worked out for the front side's gray
    // line at 300 dpi, so a record of another kind is refused, as is one whose data is cut short.
    if (h.resolution != 300 || h.channels != 1 || h.side != 0 || bytes.size() < data + h.dataBytes) {
        error = file.string() + ": the first record is not the front side's gray one at 300 dpi";
        return {};
    }
    std::vector<double> v(h.width);
    // Each coefficient is 16 bits with the low byte first: the bytes 00h 10h give 4096, which is a
    // factor of 1.0.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = b[data + 2 * i] | (b[data + 2 * i + 1] << 8);
    return v;
}

// 4096 x sheet / path reflectance (gray: the mean of the colours) at the front side's pixels
// of a 300 dpi line average.
std::vector<double> Truth(const vscanner::CVirtualScanner& device, const vscanner::Sheet& sheet)
{
    // Computes the ideal coefficients straight from the simulated optics, without a scan. The
    // result must have one value for each pixel of the adjustment's record, which is why it
    // follows the same gap table instead of running evenly over the sensor.
    const vscanner::OpticsTruth t = device.GetOpticsTruth();
    const bool layoutB = device.Config().layout == vscanner::SensorLayout::B;
    const auto positions = static_cast<std::int64_t>(t.Positions());
    // The sheet is taken as centred on the sensor. The arithmetic is signed because a sheet wider
    // than the sensor gives a negative left edge.
    const std::int64_t left = (positions - sheet.width) / 2;
    std::vector<double> out;
    std::uint32_t u = 0;
    for (const lineaverage::GapStep& step : lineaverage::GapTable(layoutB, 300)) {
        // Here u counts 300 dpi pixels along the sensor. The "skip" pixels of a step are the ones
        // that yield a value, and the "remove" pixels are passed over without one. With skip 3 and
        // remove 1, u = 0, 1, 2 are put out and the next step starts at u = 4.
        for (std::uint32_t k = 0; k < step.skip; ++k, ++u) {
            // The optics are indexed at twice the pixel density, so pixel u looks at position 2u:
            // pixel 4 reads position 8.
            const std::size_t x = 2 * u;
            double bg = 0, on = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                bg += t.background[0][c][x] / 3.0;
                on += sheet.sides[0].bands[0].reflectance[c] / 3.0;
            }
            const auto xi = static_cast<std::int64_t>(x);
            // Beside the sheet the path is compared with itself and the value is exactly 4096. On
            // the sheet, a reflectance of 0.8 against a path of 0.5 gives 4096 x 1.6 = 6553.6.
            out.push_back(4096.0 * (xi >= left && xi < left + sheet.width ? on : bg) / bg);
        }
        u += step.remove;
    }
    return out;
}

// Draws the three curves over a common pixel axis and saves the picture as PNG; returns false when
// it cannot be saved. The vectors must be equally long and hold at least two values, since the
// horizontal scale comes from raw alone and divides by its length less one.
bool Plot(const std::vector<double>& raw, const std::vector<double>& smoothed, const std::vector<double>& truth,
          const std::string& model, const char* file)
{
    const int w = 1200, h = 520, left = 90, right = 20, top = 50, bottom = 60;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    double lo = *std::min_element(truth.begin(), truth.end()), hi = *std::max_element(truth.begin(), truth.end());
    for (const auto* v : {&raw, &smoothed}) {
        lo = std::min(lo, *std::min_element(v->begin(), v->end()));
        hi = std::max(hi, *std::max_element(v->begin(), v->end()));
    }
    // The range is widened to whole multiples of 500 so that the grid lines meet the frame: values
    // from 4096 to 6553 give an axis from 4000 to 7000.
    lo = std::floor(lo / 500) * 500;
    hi = std::ceil(hi / 500) * 500;
    const double n = static_cast<double>(raw.size());
    // X puts the first pixel on the frame's left edge and the last on its right. Y is turned over,
    // because image rows count downwards: hi lands on the top edge and lo on the bottom one.
    auto X = [&](double i) { return left + i * (w - left - right) / (n - 1); };
    auto Y = [&](double v) { return top + (hi - v) * (h - top - bottom) / (hi - lo); };

    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(220, 220, 220));
    for (double v = lo; v <= hi; v += 500)
        p.drawLine(QPointF(left, Y(v)), QPointF(w - right, Y(v)));
    for (int i = 0; i < static_cast<int>(n); i += 500)
        p.drawLine(QPointF(X(i), top), QPointF(X(i), h - bottom));
    p.setPen(Qt::black);
    p.drawRect(QRectF(left, top, w - left - right, h - top - bottom));
    for (double v = lo; v <= hi; v += 500)
        p.drawText(QRectF(0, Y(v) - 10, left - 8, 20), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    for (int i = 0; i < static_cast<int>(n); i += 500)
        p.drawText(QRectF(X(i) - 40, h - bottom + 4, 80, 20), Qt::AlignCenter, QString::number(i));
    p.drawText(QRectF(left, h - 28, w - left - right, 20), Qt::AlignCenter,
               "pixel of the front side at 300 dpi (gray)");
    // The axis title is drawn in a turned coordinate system, reading upwards; without the restore
    // everything drawn after it would be turned as well.
    p.save();
    p.translate(18, top + (h - top - bottom) / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-150, -10, 300, 20), Qt::AlignCenter, "coefficient (4096 = 1.0)");
    p.restore();

    auto line = [&](const std::vector<double>& v, QColor colour, double width) {
        QPainterPath path;
        for (std::size_t i = 0; i < v.size(); ++i)
            i == 0 ? path.moveTo(X(0), Y(v[0])) : path.lineTo(X(static_cast<double>(i)), Y(v[i]));
        p.setPen(QPen(colour, width));
        p.drawPath(path);
    };
    const QColor truthColour(0, 0, 0), rawColour(120, 170, 230), smoothColour(200, 30, 30);
    // Later curves cover earlier ones: the noisy raw values go to the back and the thicker
    // smoothed line on top.
    line(raw, rawColour, 1);
    line(truth, truthColour, 1);
    line(smoothed, smoothColour, 2);

    p.setPen(Qt::black);
    font.setPixelSize(16);
    p.setFont(font);
    p.drawText(QRectF(left, 12, w - left - right, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString("White-reference light adjustment on a virtual " + model +
                                      ": white sheet against the path's background"));
    font.setPixelSize(14);
    p.setFont(font);
    const struct {
        const char* name;
        QColor colour;
        double width;
    } legend[] = {{"truth: 4096 x sheet / background reflectance", truthColour, 1},
                  {"DokotaiRaw.dat (measured)", rawColour, 1},
                  {"Dokotai.dat (smoothed)", smoothColour, 2}};
    // In the middle of the plot, below the sheet's level and above the path's.
    const double lx = left + (w - left - right) / 2.0 - 200;
    double y = top + (h - top - bottom) * 0.45;
    for (const auto& l : legend) {
        p.setPen(QPen(l.colour, l.width + 1));
        p.drawLine(QPointF(lx, y), QPointF(lx + 40, y));
        p.setPen(Qt::black);
        p.drawText(QRectF(lx + 50, y - 10, 420, 20), Qt::AlignLeft | Qt::AlignVCenter, l.name);
        y += 22;
    }
    // The painter has to let go of the image before it is saved.
    p.end();
    return image.save(file, "PNG");
}

} // namespace

// Returns 2 for wrong arguments or an unknown model, 1 when a later stage fails and 0 when the
// picture was written. The stages share one failure text, and each goes ahead only while it is
// empty.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvo-whiteplot FILE.png [MODEL]\n");
        return 2;
    }
    // Drawn off screen: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen when this object is built, so the variable must be set before
    // it. Drawing text needs the object to exist.
    QGuiApplication app(argc, argv);
    const std::string model = argc > 2 ? argv[2] : "QF-7410A";
    auto attachment = CVirtualScannerAttachment::Attach(model);
    if (!attachment) {
        std::fprintf(stderr, "no virtual scanner of model \"%s\"\n", model.c_str());
        return 2;
    }
    vscanner::CVirtualScanner& device = attachment->Device();
    const vscanner::Sheet sheet = vscanner::Sheet::White();
    // The tray is set to zero sheets before the white one is added; the same sheet object later
    // goes to Truth, so measurement and theory describe the same paper.
    device.SetSheetsOnTray(0);
    device.AddSheet(sheet);
    const std::filesystem::path temp = platform::PrivateTempFolder();
    if (temp.empty())
        return 1; // the folder's check has said why
    std::string failure;
    {
        // The scanner lives only in this block, so it is closed and gone before the files are
        // read. A command error is turned into text instead of leaving the block, which lets Close
        // run after a failed adjustment too.
        CScannerKorvo scanner;
        if (!scanner.ConnectByName("STI\\" + device.Identity().friendlyName)) {
            std::fprintf(stderr, "the virtual scanner did not connect\n");
            return 1;
        }
        if (auto error = CatchCmdError([&] { scanner.DokotaiAdjustment(0); }))
            failure = error->GetMessageText();
        scanner.Close();
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "the light adjustment failed: %s\n", failure.c_str());
        return 1;
    }
    const std::vector<double> raw = FirstRecord(temp / adjustfile::kRawName, failure);
    // The second file is read only if the first was good, so the first reason is the one reported.
    const std::vector<double> smoothed = failure.empty() ? FirstRecord(temp / adjustfile::kSmoothedName, failure)
                                                         : std::vector<double>{};
    const std::vector<double> truth = Truth(device, sheet);
    // Equal widths are what lets the curves share one pixel axis in Plot.
    if (failure.empty() && (raw.size() != truth.size() || smoothed.size() != truth.size()))
        failure = "the records are not as wide as the sensor's line";
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    if (!Plot(raw, smoothed, truth, model, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
