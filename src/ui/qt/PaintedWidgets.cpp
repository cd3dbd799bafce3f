/*
 * Draws the graph and preview areas and turns picture ids into pixmaps and icons. Both widgets
 * keep a reference to their control and read its data at each paint, so a repaint is enough to
 * show a change, and the control has to outlive the painting. A picture is looked up as a style
 * icon, then as a drawn PNG, then in the picture folder, and ends as a painted tile if all of
 * these fail.
 */
#include "ui/qt/PaintedWidgets.h"

#include "platform/InstallLayout.h"
#include "platform/PlatformLog.h"
#include "ui/Control.h"
#include "ui/DialogTemplate.h"
#include "ui/Pictures.h"
#include "ui/PreviewGeometry.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ui {

CGraphWidget::CGraphWidget(const CControl& c, QWidget* parent) : QWidget(parent), m_control(c)
{
    setMinimumSize(160, 80);
}

void CGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const GraphData& g = m_control.Graph();
    const double span = g.maxValue - g.minValue;
    // An empty value range would make the scaling below divide by zero, so only the frame is
    // drawn.
    if (span <= 0)
        return;
    static const QColor colours[] = {Qt::red, QColor(0, 140, 0), Qt::blue};
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    // The limit of three matches the colour table; further curves are not drawn.
    for (size_t i = 0; i < g.curves.size() && i < 3; ++i) {
        const auto& curve = g.curves[i];
        // A single point makes no line, and size minus one would be a zero divisor.
        if (curve.size() < 2)
            continue;
        QPainterPath path;
        for (size_t k = 0; k < curve.size(); ++k) {
            const double x = area.left() + area.width() * static_cast<double>(k) / static_cast<double>(curve.size() - 1);
            // Values outside the range stick to its edge. With a range of 0 to 200, a value of 50
            // gives 0.25, a quarter of the height above the bottom; y grows downwards, hence the
            // subtraction.
            const double v = std::clamp((curve[k] - g.minValue) / span, 0.0, 1.0);
            const double y = area.bottom() - area.height() * v;
            if (k == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        p.setPen(QPen(colours[i], 1.5));
        p.drawPath(path);
    }
}

CPreviewWidget::CPreviewWidget(const CControl& c, QWidget* parent) : QWidget(parent), m_control(c)
{
    setMinimumSize(80, 60);
}

void CPreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const ImageData& img = m_control.Image();
    const int inset = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const PreviewGeometry g = ComputePreviewGeometry(img.width, img.height, width(), height(), m_control.Zoom(),
                                                     m_control.ScrollX(), m_control.ScrollY(), inset);
    if (g.target.width > 0 && g.target.height > 0) {
        // The image wraps the control's pixels without copying them. The line length is passed
        // because Qt otherwise expects lines padded to four bytes: a width of 101 has 303 bytes
        // here, not 304.
        const QImage whole(img.rgb.data(), img.width, img.height, img.width * 3, QImage::Format_RGB888);
        // Averaged down (not sampled), so thin lines of a page survive the reduction.
        const QImage part = whole.copy(g.source.x, g.source.y, g.source.width, g.source.height)
                                .scaled(g.target.width, g.target.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.drawImage(QPoint(g.target.x, g.target.y), part);
    }
    p.setPen(Qt::gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {

constexpr int kDrawnSizes[] = {16, 24, 32, 48, 64, 128, 256};

std::optional<QStyle::StandardPixmap> SystemPixmap(int pictureId)
{
    switch (pictureId) {
    case kPictureError: return QStyle::SP_MessageBoxCritical;
    case kPictureQuestion: return QStyle::SP_MessageBoxQuestion;
    case kPictureWarning: return QStyle::SP_MessageBoxWarning;
    case kPictureInformation: return QStyle::SP_MessageBoxInformation;
    case kPictureApplication: return QStyle::SP_DesktopIcon;
    case kPictureBusy: return QStyle::SP_BrowserReload;
    default: return std::nullopt;
    }
}

// The size the build drew of <id>.svg (the smallest not below size, else the largest).
QString DrawnFile(int pictureId, int size)
{
    const QString folder = QString::fromStdString(platform::CurrentInstallLayout().drawnPictureFolder.string());
    QString best;
    // The sizes ascend, so the first one that is large enough wins. A request for 40 takes 48, or
    // 32 if no larger file exists; a request for 300 ends with 256.
    for (int drawn : kDrawnSizes) {
        const QString file = folder + "/" + QString::number(pictureId) + "-" + QString::number(drawn) + ".png";
        if (!QFile::exists(file))
            continue;
        best = file;
        if (drawn >= size)
            break;
    }
    return best;
}

} // namespace

QPixmap PicturePixmap(int pictureId, int size)
{
    if (const auto standard = SystemPixmap(pictureId))
        return QApplication::style()->standardIcon(*standard).pixmap(size, size);
    QPixmap pm;
    // A file that exists but does not load falls through to the next source.
    if (const QString drawn = DrawnFile(pictureId, size); !drawn.isEmpty() && pm.load(drawn))
        return pm.width() == size ? pm : pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString file = QString::fromStdString((PictureDir() / (std::to_string(pictureId) + ".png")).string());
    if (QFile::exists(file) && pm.load(file))
        return pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A picture that does not ship is a fault of the installation: say so once per picture
    // (on standard error, as the first windows may open before the log starts, and in the
    // log), and show a placeholder that names it.
    static std::mutex reportedLock;
    static std::set<int> reported;
    // The insertion succeeds only the first time an id is seen. The lock lasts to the end of the
    // if statement, so it covers the reporting too.
    if (std::lock_guard lock(reportedLock); reported.insert(pictureId).second) {
        const std::string text = "Picture " + std::to_string(pictureId) + " not found (neither " +
                                 file.toStdString() + " nor its drawn sizes in " +
                                 platform::CurrentInstallLayout().drawnPictureFolder.string() +
                                 "); a placeholder is shown";
        qWarning("%s", text.c_str());
        platform::PlatformLog("%s", text.c_str());
    }
    pm = QPixmap(size, size);
    // The hue follows from the id and stays within 0 to 359 for positive ids: id 10 gives 670 %
    // 360 = 310.
    pm.fill(QColor::fromHsv((pictureId * 67) % 360, 120, 230));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, size - 1, size - 1);
    p.drawText(pm.rect(), Qt::AlignCenter, QString::number(pictureId));
    return pm;
}

QIcon PictureIcon(int pictureId)
{
    QIcon icon;
    // A missing picture is asked for once per size here, which is why PicturePixmap remembers what
    // it has reported.
    for (int size : kDrawnSizes)
        icon.addPixmap(PicturePixmap(pictureId, size));
    return icon;
}

} // namespace ui
