#include "files/atomic_write.h"

#include "files/error_text.h"
#include "files/file_kind.h"
#include "files/write_all.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::files {

namespace fs = std::filesystem;

namespace {

// Links followed before a name counts as a loop, as the kernel counts them.
constexpr int kMostLinks = 40;
// Temporary names tried before a write gives up.
constexpr int kTemporaryAttempts = 100;

// Where a write to a name lands: symbolic links followed to the name they finally lead to, and
// what stands there (if anything).
struct Target {
    fs::path path;
    bool exists = false;
    struct stat info {};
    int error = 0;
};

Target resolve(const fs::path& file) {
    Target target{file};
    for (int links = 0; links <= kMostLinks; ++links) {
        if (::lstat(target.path.c_str(), &target.info) != 0) {
            if (errno != ENOENT)
                target.error = errno;
            return target;
        }
        if (!S_ISLNK(target.info.st_mode)) {
            target.exists = true;
            return target;
        }
        std::error_code ec;
        const fs::path leadsTo = fs::read_symlink(target.path, ec);
        if (ec) {
            target.error = ec.value();
            return target;
        }
        target.path = leadsTo.is_absolute() ? leadsTo : target.path.parent_path() / leadsTo;
    }
    target.error = ELOOP;
    return target;
}

WriteFailure refusal(const Target& target) {
    if (target.error != 0)
        return errorText(target.error);
    if (target.exists && S_ISDIR(target.info.st_mode))
        return errorText(EISDIR);
    if (target.exists && !S_ISREG(target.info.st_mode))
        return "is not a regular file (" + specialFileKind(target.info.st_mode) + "); it is left as it is";
    return std::nullopt;
}

// Creates a new file beside `file` with `mode` less the umask; -1 with errno on failure.
int createTemporary(const fs::path& file, mode_t mode, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        name = (folder / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++) + ".tmp"))
                   .string();
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes the rename durable. A file system that cannot sync a folder (EINVAL) has nothing to sync.
int syncFolderOf(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int result = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return result;
}

} // namespace

WriteFailure refusedTarget(const fs::path& file) {
    return refusal(resolve(file));
}

WriteFailure writeFileAtomically(const fs::path& file, std::string_view text, NotRegular notRegular) {
    Target target = resolve(file);
    if (WriteFailure refused = refusal(target)) {
        const bool folder = target.exists && S_ISDIR(target.info.st_mode);
        if (notRegular == NotRegular::Refuse || folder || (target.error != 0 && target.error != ELOOP))
            return refused;
        target = Target{file};
    }

    // The kernel takes the umask off; a replaced file's own bits are taken off as well.
    const mode_t mode = target.exists ? (target.info.st_mode & 0666) : 0666;
    std::string temporary;
    const int fd = createTemporary(target.path, mode, temporary);
    if (fd < 0)
        return errorText(errno);
    int error = writeAll(fd, text).error;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return errorText(error);
    }
    if (const int syncError = syncFolderOf(target.path); syncError != 0)
        return "written, but the folder could not be synced: " + errorText(syncError);
    return std::nullopt;
}

NewFileResult writeNewFile(const fs::path& file, std::string_view text) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST)
        return {NewFile::NameTaken, {}};
    if (fd < 0)
        return {NewFile::Failed, errorText(errno)};
    ::close(fd);
    // The claimed empty file is replaced as any write replaces a file, keeping the umask's permissions.
    if (WriteFailure failure = writeFileAtomically(file, text)) {
        ::unlink(file.c_str());
        return {NewFile::Failed, std::move(*failure)};
    }
    return {NewFile::Written, {}};
}

} // namespace qlx8::files
