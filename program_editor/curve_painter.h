#pragma once

#include "program_editor/profile_curve.h"

#include <QFont>
#include <QImage>

namespace qlx8::program_editor {

// The curve area as an image of 560 x 95 pixels: a black frame on white and the lines of the
// picture in their pens, two pixels wide, without smoothing so each line keeps its pen's colour.
QImage paintCurve(const CurvePicture& picture);

// The scales around the curve area, on a transparent image that the area covers at its top left:
// set values in degrees to its right, times in hours and minutes below, each mark a short tick
// out of the frame.
QImage paintCurveAxes(const CurvePicture& picture, const QFont& font);

} // namespace qlx8::program_editor
