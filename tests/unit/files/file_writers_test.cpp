// Every writer of a file the programs keep (settings, backup, journal, program, traffic) goes
// through one atomic writer: what it does with permissions, links and what is no regular file.
// Every reader of such a file refuses a named pipe at once.
#include "backup/backup_file.h"
#include "backup/file_error.h"
#include "backup/journal.h"
#include "line/settings_file.h"
#include "program_editor/program_file.h"
#include "traffic/traffic_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qlx8 {
namespace {

namespace fs = std::filesystem;

// Writes the file at `file` (the settings writer takes its folder and its own name); the reason on
// failure. `ownName`: the program's own file, whose name is replaced whatever stands there (the
// user agreed first); what a link led to stays.
struct Writer {
    const char* name;
    std::string fileName;
    std::function<std::optional<std::string>(const fs::path& file)> write;
    bool ownName = false;
};

const Writer kWriters[] = {
    {"Settings", line::kSettingsFileName,
     [](const fs::path& file) { return line::saveSettingsWord(file.parent_path(), 421); }, true},
    {"Backup", "oven.json",
     [](const fs::path& file) -> std::optional<std::string> {
         try {
             backup::writeTextFileAtomically(file, "{}\n");
         } catch (const backup::FileError& error) {
             return error.what();
         }
         return std::nullopt;
     }},
    {"Program", "ramp.txt",
     [](const fs::path& file) { return program_editor::writeProgramFile(file, "0\r\n"); }},
    {"Traffic", "traffic.txt", [](const fs::path& file) { return traffic::saveText(file, "requests 0\n"); }},
};

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode;
}

class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qlx8-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
};

// Sets the umask for one scope.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

using FileWriters = TemporaryFolder;

TEST_F(FileWriters, FilesGetThePermissionsTheUmaskAllowsNeverMoreThanTheFileTheyReplace) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        const Umask umask(mask);
        for (const Writer& writer : kWriters) {
            const fs::path file = folder / writer.fileName;
            fs::remove(file);
            ASSERT_EQ(writer.write(file), std::nullopt) << writer.name;
            EXPECT_EQ(modeOf(file) & 07777, 0666 & ~mask) << writer.name << " umask " << std::oct << mask;
        }
        backup::Backup journal;
        journal.kind = "journal";
        journal.date = "2026-12-12T16:50:00Z";
        const fs::path written = backup::writeNewJournal(journal, folder, "journal");
        EXPECT_EQ(modeOf(written) & 07777, 0666 & ~mask) << "journal umask " << std::oct << mask;
        fs::remove(written);
    }
    for (const Writer& writer : kWriters) {
        const fs::path file = folder / writer.fileName;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        ASSERT_EQ(writer.write(file), std::nullopt) << writer.name;
        EXPECT_EQ(modeOf(file) & 07777, 0640) << writer.name;
    }
}

// A link is followed: the file it leads to gets the text, the link stays, and the temporary file
// was made beside the file (no other file is left anywhere).
TEST_F(FileWriters, ALinkLeadsTheWriteToItsFileAndStays) {
    fs::create_directory(folder / "kept");
    for (const Writer& writer : kWriters) {
        const fs::path file = folder / writer.fileName;
        const fs::path real = folder / "kept" / ("real-" + std::string(writer.name));
        std::ofstream(real) << "old";
        fs::create_symlink(fs::path("kept") / real.filename(), file);
        ASSERT_EQ(writer.write(file), std::nullopt) << writer.name;
        EXPECT_TRUE(fs::is_symlink(file)) << writer.name;
        EXPECT_NE(contentOf(real), "old") << writer.name;
        EXPECT_FALSE(contentOf(real).empty()) << writer.name;
        fs::remove(file);
    }
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "kept"), fs::directory_iterator()), 4);
}

// A named pipe, a device (one of this test's own, made in its folder, when the system lets it make
// one) and links to them stand where the file should go: each writer refuses, says what stands
// there, and leaves it as it was; the settings file replaces its own name and leaves the rest.
TEST_F(FileWriters, WhatIsNoRegularFileIsRefusedAndLeftAsItIs) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const fs::path file = folder / writer.fileName;
        const fs::path pipe = folder / "pipe";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const bool device = ::mknod((folder / "device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
        const struct {
            std::function<void()> make;
            const char* kind;
            mode_t type;
        } cases[] = {
            {[&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a named pipe", S_IFIFO},
            {[&] { fs::create_symlink("pipe", file); }, "a named pipe", S_IFLNK},
            {[&] { fs::create_symlink("device", file); }, "a device", S_IFLNK},
        };
        for (const auto& c : cases) {
            if (!device && std::string(c.kind) == "a device")
                continue;
            c.make();
            // Held open, so that a writer that opened the pipe itself would not wait for a reader.
            const int holder = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            const std::string message = writer.write(file).value_or("written");
            ::close(holder);
            if (writer.ownName) {
                EXPECT_EQ(message, "written");
                EXPECT_EQ(modeOf(file) & S_IFMT, S_IFREG) << c.kind;
            } else {
                EXPECT_NE(message.find("is not a regular file (" + std::string(c.kind) + ")"),
                          std::string::npos)
                    << message;
                EXPECT_EQ(modeOf(file) & S_IFMT, c.type) << message;
            }
            fs::remove(file);
        }
        EXPECT_EQ(modeOf(pipe) & S_IFMT, S_IFIFO);
        EXPECT_EQ(entries(), device ? 2u : 1u) << "no temporary file is left";
        fs::remove(pipe);
        fs::remove(folder / "device");
    }
}

// Each reader runs in a child process the test ends if it hangs, so a reader that waits on the
// pipe fails the test instead of holding the run up.
std::string readInChild(const std::function<std::string()>& read) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string result = read();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    constexpr int kGuardMs = 20000;
    std::string result;
    if (::poll(&ready, 1, kGuardMs) == 1) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            result.append(buffer, static_cast<std::size_t>(n));
    } else {
        ::kill(child, SIGKILL);
        result = "hung on the named pipe";
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

using FileReaders = TemporaryFolder;

TEST_F(FileReaders, ANamedPipeIsRefusedAtOnce) {
    const fs::path pipe = folder / "ramp.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::function<std::string()> read;
        const char* says;
    } readers[] = {
        {"Program", [&] { return program_editor::readProgramFile(pipe).error; },
         "a named pipe, not a regular file"},
        {"Backup",
         [&]() -> std::string {
             try {
                 backup::readTextFile(pipe);
             } catch (const backup::FileError& error) {
                 return error.what();
             }
             return "read";
         },
         "is not a regular file (a named pipe)"},
    };
    for (const auto& reader : readers) {
        const std::string result = readInChild(reader.read);
        EXPECT_NE(result.find(reader.says), std::string::npos) << reader.name << ": " << result;
    }
}

} // namespace
} // namespace qlx8
