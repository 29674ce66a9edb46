#pragma once

#include <string>

#include <sys/types.h>

namespace qlx8::files {

// What stands at a path that is not a regular file, in words: "a folder", "a named pipe", "a device",
// "a socket" or "a special file".
std::string specialFileKind(mode_t mode);

} // namespace qlx8::files
