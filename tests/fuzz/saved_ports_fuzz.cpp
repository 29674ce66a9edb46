// The saved ports reader on any file content: whatever it reads, saving it and reading it back
// gives the same ports and keeps the same lines it could not use.
#include "line/saved_ports.h"
#include "tests/fuzz/fuzz_file.h"

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace line = qlx8::line;
    static const std::filesystem::path folder = qlx8::fuzz::fuzzFolder("qlx8-ports-fuzz");
    const std::filesystem::path file = folder / line::kSavedPortsFileName;
    qlx8::fuzz::writeInput(file, data, size);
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
