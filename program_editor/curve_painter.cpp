#include "program_editor/curve_painter.h"

#include <QPainter>

namespace qlx8::program_editor {

namespace {

QColor toQColor(device::Rgb c) {
    return QColor(c.r, c.g, c.b);
}

} // namespace

QImage paintCurve(const CurvePicture& picture) {
    QImage image(kCurveWidth, kCurveHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(toQColor(kCurveFrame), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, kCurveWidth - 1, kCurveHeight - 1);
    for (const CurveLine& line : picture.lines) {
        painter.setPen(QPen(toQColor(line.pen), 2));
        painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    }
    return image;
}

} // namespace qlx8::program_editor
