#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace qlx8::test_support {

// A pseudo-terminal whose slave is linked as COMn in a temporary ports folder
// (what QLX8_PORTS_DIR points at), standing in for a serial adapter. The
// master side is the "controller" end.
class PtyPort {
public:
    explicit PtyPort(int portNumber = 1) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("cannot create a pseudo-terminal");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal name");
        slave_ = name;
        char pattern[] = "/tmp/qlx8-ports-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot create a ports folder");
        dir_ = pattern;
        std::filesystem::create_symlink(slave_, dir_ / ("COM" + std::to_string(portNumber)));
    }
    ~PtyPort() {
        closeMaster();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    const std::filesystem::path& portsDir() const { return dir_; }
    const std::string& slaveName() const { return slave_; }
    int master() const { return master_; }
    void closeMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_;
    std::filesystem::path dir_;
};

} // namespace qlx8::test_support
