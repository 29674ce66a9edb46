/*
 * Names the kind of a file mode that is not a regular file, for messages; any kind not tested here
 * reads as "a special file".
 */
#include "files/file_kind.h"

#include <sys/stat.h>

namespace qlx8::files {

std::string specialFileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

} // namespace qlx8::files
