// Saving and reading the settings file and qlx8ctl's backup files when the file system fails: a folder
// that may not be written, a full disk, a folder where the file should be, a file far too large, a
// device. Each gives a message that names the file and the reason, and the old file stays as it was.
#include "backup/backup_file.h"
#include "backup/file_error.h"
#include "line/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qlx8 {
namespace {

namespace fs = std::filesystem;

// Where the faulty step runs: in this process, as an unprivileged user (root writes into read-only
// folders), or with its folder on a tmpfs of a few kilobytes that is full.
enum class Place { Here, AsUnprivileged, OnFullDisk };

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Mounts a 16 kB tmpfs on `folder` in a mount namespace of its own and fills it; false if the
// system allows neither (no root, no user namespaces).
bool mountFullDisk(const fs::path& folder) {
    const bool root = ::geteuid() == 0;
    if (::unshare(root ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER) != 0)
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0)
        return false;
    return true;
}

void fillDisk(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler; ++i)
        filler.write(block.data(), static_cast<std::streamsize>(block.size())) << std::flush;
}

// Runs `step` (which returns "message|content of the old file afterwards") where `place` says; a
// result starting with "skip:" says why the place could not be made.
std::string runAt(Place place, const fs::path& folder, const std::function<void()>& prepare,
                  const std::function<std::string()>& step) {
    if (place == Place::Here) {
        prepare();
        return step();
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "skip: no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result;
        if (place == Place::OnFullDisk) {
            if (mountFullDisk(folder)) {
                prepare();
                fillDisk(folder);
                result = step();
            } else {
                result = "skip: cannot mount a small tmpfs (needs root or user namespaces)";
            }
        } else {
            prepare();
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody != nullptr && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0)
                result = step();
            else
                result = "skip: cannot become the user nobody";
        }
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

// The settings file and a backup file: how each is saved, and under which name.
struct Saver {
    const char* name;
    std::string fileName;
    std::function<std::optional<std::string>(const fs::path& folder)> save;
};

const Saver kSettings{"Settings", line::kSettingsFileName,
                      [](const fs::path& folder) { return line::saveSettingsWord(folder, 63339); }};
const Saver kBackup{"Backup", "oven.json", [](const fs::path& folder) -> std::optional<std::string> {
                        try {
                            backup::writeTextFileAtomically(folder / "oven.json", "{}\n");
                        } catch (const backup::FileError& error) {
                            return error.what();
                        }
                        return std::nullopt;
                    }};

struct SaveFault {
    const char* name;
    Place place;
    const char* reason;
};

const SaveFault kSaveFaults[] = {
    {"FolderNotWritable", Place::AsUnprivileged, "Permission denied"},
    {"DiskFull", Place::OnFullDisk, "No space left on device"},
};

class FileFaults : public ::testing::TestWithParam<std::tuple<Saver, SaveFault>> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qlx8-file-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_P(FileFaults, SaveNamesFileAndReasonAndKeepsTheOldFile) {
    const auto& [saver, fault] = GetParam();
    const fs::path file = folder / saver.fileName;
    const std::string oldText = "421\n";
    Place place = fault.place;
    if (place == Place::AsUnprivileged && ::geteuid() != 0)
        place = Place::Here;
    const std::string result = runAt(
        place, folder,
        [&] {
            writeFile(file, oldText);
            if (fault.place == Place::AsUnprivileged)
                fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
            if (fault.place == Place::AsUnprivileged && ::geteuid() != 0)
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        },
        [&] {
            const std::optional<std::string> error = saver.save(folder);
            std::size_t entries = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
                ++entries;
            return error.value_or("saved") + "|" + contentOf(file) + "|" + std::to_string(entries);
        });
    if (result.rfind("skip:", 0) == 0)
        GTEST_SKIP() << result;
    const std::size_t bar = result.find('|');
    ASSERT_NE(bar, std::string::npos) << result;
    const std::string message = result.substr(0, bar);
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find(fault.reason), std::string::npos) << message;
    const std::size_t secondBar = result.rfind('|');
    EXPECT_EQ(result.substr(bar + 1, secondBar - bar - 1), oldText);
    const std::size_t leftOver = std::stoul(result.substr(secondBar + 1));
    EXPECT_EQ(leftOver, fault.place == Place::OnFullDisk ? 2u : 1u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Files, FileFaults,
                         ::testing::Combine(::testing::Values(kSettings, kBackup),
                                            ::testing::ValuesIn(kSaveFaults)),
                         [](const auto& instance) {
                             return std::string(std::get<0>(instance.param).name) +
                                    std::get<1>(instance.param).name;
                         });

// What stands where a backup is read: each is refused with the file's name and the reason, at once.
TEST(BackupFileReading, RefusesWhatIsNoBackupWithTheReason) {
    std::string pattern = (fs::temp_directory_path() / "qlx8-file-faults-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    fs::create_directory(folder / "a-folder.json");
    writeFile(folder / "huge.json", std::string(5 * 1024 * 1024, ' '));
    const struct {
        fs::path file;
        const char* reason;
    } cases[] = {
        {folder / "missing.json", "No such file or directory"},
        {folder / "a-folder.json", "is a folder"},
        {folder / "huge.json", "larger than 4 MiB"},
        {"/dev/zero", "is not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            backup::readTextFile(c.file);
            ADD_FAILURE() << c.file << " was read";
        } catch (const backup::FileError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.file.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
    fs::remove_all(folder);
}

// A folder where the file should be: the save fails with the reason and the folder stays.
TEST(BackupFileWriting, AFolderInTheWayIsReportedAndKept) {
    std::string pattern = (fs::temp_directory_path() / "qlx8-file-faults-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    fs::create_directories(folder / "oven.json" / "kept");
    const std::string message = kBackup.save(folder).value_or("saved");
    EXPECT_NE(message.find((folder / "oven.json").string() + ": Is a directory"), std::string::npos)
        << message;
    EXPECT_TRUE(fs::is_directory(folder / "oven.json" / "kept"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

} // namespace
} // namespace qlx8
