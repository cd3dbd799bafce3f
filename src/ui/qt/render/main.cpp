// korvo-renderpictures: a build step that draws the PNG sizes of the tool's SVG pictures
// (<id>.svg becomes <id>-<size>.png), so windows and the desktop get crisp icons at each size.
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvo-renderpictures <output folder> <picture.svg>...\n");
        return 2;
    }
    // No window is opened; the offscreen platform serves any machine, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QString svg = QString::fromLocal8Bit(argv[i]);
        QSvgRenderer renderer(svg);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "korvo-renderpictures: %s is not a readable SVG picture\n", argv[i]);
            return 1;
        }
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
            painter.end();
            const QString file = out + "/" + QFileInfo(svg).completeBaseName() + "-" + QString::number(size) + ".png";
            if (!image.save(file, "PNG")) {
                std::fprintf(stderr, "korvo-renderpictures: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
