#pragma once

#include <QImage>
#include <QWidget>

namespace qlx8::app {

// The window's contents under a title strip that carries its caption, as a
// window manager would frame it (the offscreen platform draws no frames).
QImage windowScreenshot(QWidget& window);

} // namespace qlx8::app
