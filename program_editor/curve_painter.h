#pragma once

#include "program_editor/profile_curve.h"

#include <QImage>

namespace qlx8::program_editor {

// The curve area as an image of 560 x 95 pixels: a black frame on white and the lines of the
// picture in their pens, two pixels wide, without smoothing so each line keeps its pen's colour.
QImage paintCurve(const CurvePicture& picture);

} // namespace qlx8::program_editor
