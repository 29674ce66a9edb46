#pragma once

#include "files/atomic_write.h"

#include <QImage>

#include <filesystem>

namespace qlx8::files {

// Writes a picture as a PNG file, through writeFileAtomically: a failed write leaves what stood
// at the name, and a name that is no regular file (a device, a pipe) is refused.
WriteFailure writePngFile(const QImage& picture, const std::filesystem::path& file);

} // namespace qlx8::files
