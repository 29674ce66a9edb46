#include "sim/com_link.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace qlx8::sim {

namespace fs = std::filesystem;

ComLink::ComLink(const fs::path& folder, std::uint16_t number, const fs::path& target)
    : link_(folder / ("COM" + std::to_string(number))) {
    fs::create_directories(folder);
    retarget(target);
}

ComLink::~ComLink() {
    std::error_code ec;
    if (fs::is_symlink(link_, ec) && fs::read_symlink(link_, ec) == target_)
        fs::remove(link_, ec);
}

void ComLink::retarget(const fs::path& target) {
    std::error_code ec;
    const auto status = fs::symlink_status(link_, ec);
    if (fs::exists(status) && !fs::is_symlink(status))
        throw std::runtime_error(link_.string() + " exists and is not a link; not replacing it");
    // A new link beside the old one, renamed over it, so the name never dangles or vanishes.
    const fs::path fresh = link_.string() + ".new";
    fs::remove(fresh, ec);
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link_);
    target_ = target;
}

} // namespace qlx8::sim
