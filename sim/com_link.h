#pragma once

#include <cstdint>
#include <filesystem>

namespace qlx8::sim {

// The link COMn in the ports folder through which the program finds the simulator's device.
// Creating it makes the folder if needed and replaces a stale link of that name; the link is
// removed again when this object goes, unless someone else has pointed it elsewhere meanwhile.
class ComLink {
public:
    // Throws std::filesystem::filesystem_error, or std::runtime_error when COMn is a real file.
    ComLink(const std::filesystem::path& folder, std::uint16_t number, const std::filesystem::path& target);
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;
    ~ComLink();

    void retarget(const std::filesystem::path& target);

private:
    std::filesystem::path link_;
    std::filesystem::path target_;
};

} // namespace qlx8::sim
