#pragma once

#include <QWidget>

namespace qlx8::device {

// Esc closes `window` when the control that has the focus leaves the key alone (an edit box
// with typed text takes it first, to put its text back).
void closeOnEscape(QWidget* window);

} // namespace qlx8::device
