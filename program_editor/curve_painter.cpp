/*
 * Renders a curve picture with QPainter onto two images. The first is the curve area with its
 * frame and coloured lines. The second is larger and transparent, with the scale ticks and labels
 * in its right and bottom margins.
 */
#include "program_editor/curve_painter.h"

#include "program_editor/curve_axes.h"

#include <QPainter>

#include <algorithm>

namespace qlx8::program_editor {

namespace {

constexpr int kTickLength = 3;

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
    // One pixel less each way, because a one-pixel pen outlines a rectangle one pixel past its
    // size; the frame then fills the outermost rows and columns.
    painter.drawRect(0, 0, kCurveWidth - 1, kCurveHeight - 1);
    for (const CurveLine& line : picture.lines) {
        painter.setPen(QPen(toQColor(line.pen), 2));
        painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    }
    return image;
}

QImage paintCurveAxes(const CurvePicture& picture, const QFont& font) {
    QImage image(kCurveWidth + kCurveValueScaleWidth, kCurveHeight + kCurveTimeScaleHeight,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(toQColor(kCurveFrame));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int textHeight = metrics.height();
    for (const AxisTick& tick : valueTicks(picture.scale)) {
        painter.drawLine(kCurveWidth, tick.pixel, kCurveWidth + kTickLength, tick.pixel);
        // Centred on its tick, but kept within the area's height so the top and bottom labels are
        // not cut off.
        const int top = std::clamp(tick.pixel - textHeight / 2, 0, kCurveHeight - textHeight);
        painter.drawText(QRect(kCurveWidth + kTickLength + 1, top, kCurveValueScaleWidth, textHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(tick.label) + QChar(0x00B0));
    }
    const int timeTop = kCurveHeight + kTickLength;
    for (const AxisTick& tick : timeTicks(picture.scale)) {
        // Each time tick fills the kTickLength rows just below the area.
        painter.drawLine(tick.pixel, kCurveHeight, tick.pixel, timeTop - 1);
        const QString label = QString::fromStdString(tick.label);
        const int width = metrics.horizontalAdvance(label);
        // Centred under the tick but kept within the area's width, so the label at pixel 0 starts
        // at the left edge.
        const int left = std::clamp(tick.pixel - width / 2, 0, kCurveWidth - width);
        painter.drawText(QRect(left, timeTop, width, image.height() - timeTop), Qt::AlignLeft | Qt::AlignTop,
                         label);
    }
    // The unit sits in the corner below the value scale, level with the time labels.
    painter.drawText(
        QRect(kCurveWidth + kTickLength + 1, timeTop, kCurveValueScaleWidth, image.height() - timeTop),
        Qt::AlignLeft | Qt::AlignTop, QStringLiteral("h:mm"));
    return image;
}

} // namespace qlx8::program_editor
