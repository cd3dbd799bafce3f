#pragma once

#include <QIcon>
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

// An RGB image shown at the control's zoom level, from its scroll positions, on white.
class CPreviewWidget : public QWidget {
public:
    CPreviewWidget(const CControl& c, QWidget* parent);
    QSize sizeHint() const override { return {160, 110}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const CControl& m_control;
};

// A picture of the framework's picture ids at size x size pixels: the desktop's own icon for
// a system picture (error, question, warning, information), the PNG size the build drew from
// <id>.svg, resources/pictures/<id>.png; a picture that ships nowhere is a drawn tile that
// shows its id.
QPixmap PicturePixmap(int pictureId, int size);
// The picture at every size there is, for window icons.
QIcon PictureIcon(int pictureId);

} // namespace ui
