// The settings file reader on any file content: a word, or an error that names the file.
#include "line/settings_file.h"

#include <cstdio>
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
    const std::filesystem::path folder = base / ("qlx8-settings-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace line = qlx8::line;
    static const std::filesystem::path folder = fuzzFolder();
    const std::filesystem::path file = folder / line::kSettingsFileName;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const line::LoadedSettings loaded = line::loadSettingsWord(folder);
    if (loaded.status == line::SettingsLoad::Missing)
        std::abort();
    if (loaded.status == line::SettingsLoad::Invalid && loaded.error.find(file.string()) == std::string::npos)
        std::abort();
    if (loaded.status == line::SettingsLoad::Loaded && !loaded.error.empty())
        std::abort();
    return 0;
}
