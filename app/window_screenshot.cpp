/*
 * Renders a window into an image: a 26-pixel navy strip carrying its caption in bold 14-pixel
 * white text, inset 8 pixels each side, above the grabbed contents.
 */
#include "app/window_screenshot.h"

#include <QPainter>
#include <QPixmap>

namespace qlx8::app {

QImage windowScreenshot(QWidget& window) {
    const QPixmap contents = window.grab();
    const int titleHeight = 26;
    // The image is taller than the contents by the strip; the fill shows only in the strip.
    QImage image(contents.width(), contents.height() + titleHeight, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 128));
    QPainter painter(&image);
    QFont font = window.font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, image.width() - 16, titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawPixmap(0, titleHeight, contents);
    return image;
}

} // namespace qlx8::app
