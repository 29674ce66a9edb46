// The saved ports reader on any file content: whatever it reads, saving it and reading it back
// gives the same ports and keeps the same lines it could not use.
#include "line/saved_ports.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// One folder per fuzzing process, in memory where the machine has /dev/shm.
std::filesystem::path fuzzFolder() {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = base / ("qlx8-ports-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace line = qlx8::line;
    static const std::filesystem::path folder = fuzzFolder();
    const std::filesystem::path file = folder / line::kSavedPortsFileName;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const line::SavedPorts first = line::loadSavedPorts(folder);
    for (const std::string& problem : first.problems)
        if (problem.find(file.string()) == std::string::npos)
            std::abort();
    if (!first.writable)
        return 0;
    if (line::saveSavedPorts(folder, first))
        std::abort();
    const line::SavedPorts again = line::loadSavedPorts(folder);
    if (again.networkPorts != first.networkPorts || again.rs485Ports != first.rs485Ports ||
        again.unreadLines != first.unreadLines)
        std::abort();
    return 0;
}
