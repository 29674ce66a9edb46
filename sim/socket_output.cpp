/*
 * Sends what pending holds until the socket would block, erasing what went; false means another
 * error or a zero-byte send, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
 */
#include "sim/socket_output.h"

#include <sys/socket.h>

#include <cerrno>

namespace qlx8::sim {

bool sendPending(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0)
            return false;
        pending.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace qlx8::sim
