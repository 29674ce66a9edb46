#pragma once

#include <string>

namespace qlx8::sim {

// Writes to a non-blocking socket what it takes of `pending`, dropping that from the front;
// false when the peer is gone (the rest is then of no use).
bool sendPending(int fd, std::string& pending);

} // namespace qlx8::sim
