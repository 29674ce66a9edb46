/*
 * Resolves a host and TCP port to addresses, parsing a numeric address at once and handing a name
 * to a detached thread. Both paths end in the same finish step, which stores the result in a
 * shared Outcome, sets its atomic flag and makes its eventfd readable. The thread holds its own
 * reference to the Outcome, so destroying the NameLookup early leaves the thread writing into an
 * Outcome that lives until the thread ends.
 */
#include "serial/name_lookup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace qlx8::serial {

// Shared by the NameLookup and the lookup thread; its destructor frees whatever getaddrinfo
// returned once the last owner lets go.
struct NameLookup::Outcome {
    ~Outcome() {
        if (addresses != nullptr)
            ::freeaddrinfo(addresses);
    }
    UniqueFd finishedFd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::atomic<bool> finished{false};
    addrinfo* addresses = nullptr; // written before `finished` is set
    std::string failure;
};

namespace {

addrinfo hintsFor(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags | AI_NUMERICSERV;
    return hints;
}

} // namespace

NameLookup::NameLookup(const std::string& host, std::uint16_t port) : outcome_(std::make_shared<Outcome>()) {
    const std::string service = std::to_string(port);
    // Stores the addresses before setting finished, which readers rely on; the eventfd write only
    // wakes whoever polls fd().
    const auto finish = [](Outcome& outcome, int error, addrinfo* found, const std::string& named) {
        outcome.addresses = found;
        if (error != 0)
            outcome.failure = "cannot find host " + named + ": " + ::gai_strerror(error);
        outcome.finished = true;
        const std::uint64_t one = 1;
        const ssize_t written = ::write(outcome.finishedFd.get(), &one, sizeof one);
        static_cast<void>(written);
    };
    if (!outcome_->finishedFd.valid()) {
        outcome_->failure = "cannot look up host " + host + ": " + std::system_category().message(errno);
        outcome_->finished = true;
        return;
    }
    const addrinfo numeric = hintsFor(AI_NUMERICHOST);
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found);
    // EAI_NONAME means the text is no numeric address, so only then is a name looked up; success
    // or any other error finishes here at once.
    if (error != EAI_NONAME) {
        finish(*outcome_, error, found, host);
        return;
    }
    try {
        std::thread([outcome = outcome_, host, service, finish] {
            const addrinfo byName = hintsFor(0);
            addrinfo* addresses = nullptr;
            const int result = ::getaddrinfo(host.c_str(), service.c_str(), &byName, &addresses);
            finish(*outcome, result, addresses, host);
        }).detach();
    } catch (const std::system_error& failure) {
        // failure is written first, and finish with error 0 keeps it, as finish overwrites it only
        // for a nonzero error.
        outcome_->failure = "cannot look up host " + host + ": " + failure.code().message();
        finish(*outcome_, 0, nullptr, host);
    }
}

NameLookup::~NameLookup() = default;

int NameLookup::fd() const {
    return outcome_->finishedFd.get();
}

bool NameLookup::finished() const {
    return outcome_->finished;
}

// The outcome is read only after `finished` is seen set, which orders it after the lookup
// thread's writes (the readable event alone does not, for the memory model).
const addrinfo* NameLookup::addresses() const {
    return finished() ? outcome_->addresses : nullptr;
}

const std::string& NameLookup::failure() const {
    static const std::string unfinished = "the lookup has not finished";
    return finished() ? outcome_->failure : unfinished;
}

} // namespace qlx8::serial
