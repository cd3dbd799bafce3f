#pragma once

#include <QPixmap>
#include <QWidget>

namespace ui {

class CControl;

// The custom-painted areas of the framework, drawn from their control's data.

// Up to three curves over the control's value range.
class CGraphWidget : public QWidget {
public:
    CGraphWidget(const CControl& c, QWidget* parent);
    QSize sizeHint() const override { return {220, 110}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const CControl& m_control;
};

// An RGB image shown at the control's zoom, from its scroll position.
class CPreviewWidget : public QWidget {
public:
    CPreviewWidget(const CControl& c, QWidget* parent);
    QSize sizeHint() const override { return {160, 110}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const CControl& m_control;
};

// A picture of the framework's picture ids: resources/pictures/<id>.png when there is one,
// otherwise a drawn tile that shows the id.
QPixmap PicturePixmap(int pictureId, int size);

} // namespace ui
