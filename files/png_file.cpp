/*
 * Encodes the picture to PNG in memory first, so nothing is written when encoding fails, then
 * hands the bytes to writeFileAtomically.
 */
#include "files/png_file.h"

#include <QBuffer>
#include <QByteArray>

namespace qlx8::files {

WriteFailure writePngFile(const QImage& picture, const std::filesystem::path& file) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return "the picture could not be encoded as PNG";
    return writeFileAtomically(
        file, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

} // namespace qlx8::files
