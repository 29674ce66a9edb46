#pragma once

#include <string>
#include <system_error>

namespace qlx8::files {

// What a system error number means, in the C library's words ("No such file or directory").
// Safe from any thread, unlike strerror().
inline std::string errorText(int error) {
    return std::system_category().message(error);
}

} // namespace qlx8::files
