// The settings file reader on any file content: a word, or an error that names the file.
#include "line/settings_file.h"
#include "tests/fuzz/fuzz_file.h"

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace line = qlx8::line;
    static const std::filesystem::path folder = qlx8::fuzz::fuzzFolder("qlx8-settings-fuzz");
    const std::filesystem::path file = folder / line::kSettingsFileName;
    qlx8::fuzz::writeInput(file, data, size);
    const line::LoadedSettings loaded = line::loadSettingsWord(folder);
    if (loaded.status == line::SettingsLoad::Missing)
        std::abort();
    if (loaded.status == line::SettingsLoad::Invalid && loaded.error.find(file.string()) == std::string::npos)
        std::abort();
    if (loaded.status == line::SettingsLoad::Loaded && !loaded.error.empty())
        std::abort();
    return 0;
}
