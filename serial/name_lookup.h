#pragma once

#include "serial/unique_fd.h"

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qlx8::serial {

// The TCP addresses of a host. A numeric address is read at once; a name is looked up on a
// thread of its own, so that whoever waits for it watches fd() and can give up at any time
// (closing a port while a name server is slow to answer): the thread then finishes alone.
class NameLookup {
public:
    NameLookup(const std::string& host, std::uint16_t port);
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // Readable once the lookup has finished.
    int fd() const;
    bool finished() const;
    // Once finished: the addresses (nullptr when none were found) or what went wrong.
    const addrinfo* addresses() const;
    const std::string& failure() const;

private:
    struct Outcome;
    std::shared_ptr<Outcome> outcome_;
};

} // namespace qlx8::serial
