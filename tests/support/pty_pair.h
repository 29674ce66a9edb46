#pragma once

#include "serial/port_map.h"
#include "serial/tick_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qlx8::test_support {

// A pseudo-terminal: the test holds the master side, the component opens the
// slave through a COMn link.
class PtyPair {
public:
    PtyPair() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0 || ::fcntl(master_, F_SETFL, O_NONBLOCK) != 0)
            throw std::runtime_error("cannot create a pseudo-terminal");
        slavePath_ = name;
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() { closeMaster(); }

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Writes all of `bytes`, waiting for room in the terminal's buffers for up to five seconds.
    void write(std::string_view bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!bytes.empty()) {
            const ssize_t written = ::write(master_, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("cannot write to the pseudo-terminal");
            pollfd watched{master_, POLLOUT, 0};
            ::poll(&watched, 1, 20);
        }
    }

    // Reads what the component sends until `count` bytes came or five seconds passed.
    std::string read(std::size_t count) const {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd watched{master_, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }

    // As an unplugged adapter: the component's side hangs up.
    void closeMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_;
    std::string slavePath_;
};

// A folder of COMn links, as $QLX8_PORTS_DIR holds them, with the built-in
// device table pointed at an empty folder so no real device is ever touched.
// With `exported`, QLX8_PORTS_DIR names it while it lives, for code that reads
// the environment.
class PortLinks {
public:
    explicit PortLinks(bool exported = false) : exported_(exported) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlx8-ports-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        dir_ = pattern;
        if (exported_)
            ::setenv("QLX8_PORTS_DIR", dir_.c_str(), 1);
    }
    PortLinks(const PortLinks&) = delete;
    PortLinks& operator=(const PortLinks&) = delete;
    ~PortLinks() {
        if (exported_)
            ::unsetenv("QLX8_PORTS_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path comLink(std::uint16_t port) const { return dir_ / ("COM" + std::to_string(port)); }
    void link(std::uint16_t port, const std::filesystem::path& target) const {
        std::filesystem::create_symlink(target, comLink(port));
    }
    serial::PortMapRoots roots() const { return serial::PortMapRoots{dir_ / "dev", dir_ / "sys", dir_}; }

private:
    bool exported_;
    std::filesystem::path dir_;
};

// A clock the test moves by hand.
class FakeTickClock final : public serial::TickClock {
public:
    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(now_.load()); }
    void advance(std::chrono::milliseconds by) { now_ += by.count(); }

private:
    std::atomic<std::int64_t> now_{1'000'000};
};

} // namespace qlx8::test_support
