// The backup file reader on any text: a Backup or a FileError, and what it accepts formats and reads back
// the same.
#include "backup/backup_file.h"
#include "backup/file_error.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qlx8::backup;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Backup backup;
    try {
        backup = parseBackup(text, "fuzz.json");
    } catch (const FileError&) {
        return 0;
    }
    const Backup again = parseBackup(formatBackup(backup), "again.json");
    if (again.parameters.size() != backup.parameters.size() ||
        again.program.has_value() != backup.program.has_value())
        std::abort();
    return 0;
}
