#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qlx8::test_support {

// A temporary folder of COMn links that QLX8_PORTS_DIR points at while this
// object lives; removed with what is left in it when it goes.
class PortsDir {
public:
    PortsDir() {
        char pattern[] = "/tmp/qlx8-peers-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a ports folder");
        dir_ = pattern;
        ::setenv("QLX8_PORTS_DIR", dir_.c_str(), 1);
    }
    ~PortsDir() {
        ::unsetenv("QLX8_PORTS_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PortsDir(const PortsDir&) = delete;
    PortsDir& operator=(const PortsDir&) = delete;

    std::filesystem::path comLink(int portNumber) const {
        return dir_ / ("COM" + std::to_string(portNumber));
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
};

} // namespace qlx8::test_support
