#include "ui/qt/PaintedWidgets.h"

#include "ui/Control.h"
#include "ui/DialogTemplate.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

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
    if (span <= 0)
        return;
    static const QColor colours[] = {Qt::red, QColor(0, 140, 0), Qt::blue};
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    for (size_t i = 0; i < g.curves.size() && i < 3; ++i) {
        const auto& curve = g.curves[i];
        if (curve.size() < 2)
            continue;
        QPainterPath path;
        for (size_t k = 0; k < curve.size(); ++k) {
            const double x = area.left() + area.width() * static_cast<double>(k) / static_cast<double>(curve.size() - 1);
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
    p.fillRect(rect(), Qt::darkGray);
    const ImageData& img = m_control.Image();
    if (img.width <= 0 || img.height <= 0)
        return;
    QImage q(img.rgb.data(), img.width, img.height, img.width * 3, QImage::Format_RGB888);
    const double zoom = m_control.Zoom() / 100.0;
    p.scale(zoom, zoom);
    p.drawImage(QPointF(-m_control.ScrollX(), -m_control.ScrollY()), q);
}

QPixmap PicturePixmap(int pictureId, int size)
{
    const QString file = QString::fromStdString(DialogTemplateDir()) + "/../pictures/" +
                         QString::number(pictureId) + ".png";
    QPixmap pm;
    if (QFile::exists(file) && pm.load(file))
        return pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pm = QPixmap(size, size);
    pm.fill(QColor::fromHsv((pictureId * 67) % 360, 120, 230));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, size - 1, size - 1);
    p.drawText(pm.rect(), Qt::AlignCenter, QString::number(pictureId));
    return pm;
}

} // namespace ui
