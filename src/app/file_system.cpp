/*
 * Reads and writes whole files for the tools through POSIX calls. Each read opens without blocking
 * and then checks the open descriptor rather than the path, so a file swapped after its size was
 * taken is reported instead of read. A write first follows symbolic links to the final name. A
 * device or FIFO found there is written into directly. A regular or missing file is replaced by
 * writing a hidden temporary beside it and renaming it over the name, so a reader sees either the
 * old image or the whole new one. DecodeSoundFile lends an open descriptor to the decoder through
 * four callbacks.
 */
#include "app/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace cpcdigi::fs {
namespace {

inline constexpr int kMaxLinkHops = 40;  // as the kernel's own limit (ELOOP)
inline constexpr mode_t kNewFileMode = 0666;
inline constexpr mode_t kPermissionBits = 07777;
inline constexpr std::string_view kTemporarySuffix = ".XXXXXX";  // mkostemp's pattern
// The dot plus the six X's must match the length TemporaryStemLength assumes, or the cut name
// could pass NAME_MAX.
static_assert(kTemporarySuffix.size() == 1 + kTemporarySuffixLength);

std::string SystemReason(int error) {
    return std::strerror(error);
}

// Closes the descriptor it holds when it goes out of scope.
struct Descriptor {
    int Fd = -1;
    explicit Descriptor(int fd) : Fd(fd) {}
    // A negative Fd, as a failed open gives, is never closed, so a failed open can be wrapped like
    // a good one.
    ~Descriptor() {
        if (Fd >= 0) {
            close(Fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Opens `path` for reading without waiting (a FIFO would wait for a writer);
// the file it opened is then checked through the descriptor, never the path.
int OpenForReading(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Gives nothing for a FIFO, device or directory and when fstat fails, so callers treat both cases
// alike.
std::optional<std::uint64_t> RegularFileSize(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// Follows `path` through symbolic links to the file that a write would reach;
// a dangling link resolves to the missing target. Gives the reason it could not.
std::optional<std::string> ResolveLinks(std::string& path) {
    // On success `path` holds the final name and nothing is returned. A relative target is taken
    // from the link's own directory, so a link /d/img.dsk pointing to ../x.dsk gives /d/../x.dsk.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            // A missing name ends the walk without error, so a dangling link leaves its missing
            // target in `path`, where a new file is then created.
            if (errno == ENOENT) {
                return std::nullopt;
            }
            return SystemReason(errno);
        }
        if (!S_ISLNK(info.st_mode)) {
            return std::nullopt;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            return error.message();
        }
        path = target.is_absolute() ? target.string()
                                    : (std::filesystem::path(path).parent_path() / target).string();
    }
    // Forty hops without reaching a file other than a link.
    return SystemReason(ELOOP);
}

// write may take fewer bytes than asked, so it loops on the rest, and EINTR retries. On failure
// errno still holds the write's error.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

WriteResult WriteDirectly(const std::string& path, std::span<const std::uint8_t> bytes) {
    // Without O_CREAT this only opens what exists; WriteFileWhole sends only existing non-regular
    // files here.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return {SystemReason(errno)};
    }
    const bool written = WriteAll(fd, bytes);
    // Saved before close, which may change errno.
    const int writeError = errno;
    // A failed close is reported only when every write succeeded; otherwise the write's own error
    // is the one given.
    if (close(fd) != 0 && written) {
        return {SystemReason(errno)};
    }
    if (!written) {
        return {SystemReason(writeError)};
    }
    return {};
}

// The umask can only be read by setting it, so it is set to 0 and put back. With umask 022 this
// gives 0644.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

WriteResult ReplaceRegularFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    // A read-only image is not replaced, as it would not be overwritten.
    if (exists && access(path.c_str(), W_OK) != 0) {
        return {SystemReason(errno)};
    }
    const std::filesystem::path target(path);
    // A hidden name beside the image, so that the rename stays on one file system.
    std::string stem = target.filename().string();
    // Keeps the hidden name, which is the name plus eight characters, within NAME_MAX and the path
    // within PATH_MAX. A 250-character name would give 258, three over, so 247 characters are
    // kept.
    stem.resize(TemporaryStemLength(stem.size(), path.size(), NAME_MAX, PATH_MAX - 1));
    std::string hiddenName = ".";
    hiddenName += stem;
    hiddenName += kTemporarySuffix;
    std::string temporary = (target.parent_path() / hiddenName).string();
    // mkostemp fills the six X's in place in `temporary`'s buffer and creates the file with
    // owner-only permission.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return {SystemReason(errno)};
    }
    // An existing image keeps its permission bits; a new one gets what an ordinary create would
    // give under the umask.
    const mode_t mode = exists ? (existing.st_mode & kPermissionBits) : NewFileMode();
    int error = 0;
    // The mode is set before the rename, so the final name never appears with owner-only bits.
    if (!WriteAll(fd, bytes) || fchmod(fd, mode) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    // The rename runs only when every earlier step succeeded, and it replaces the old file in one
    // step.
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        // On any failure the temporary is removed, so nothing is left beside the image.
        unlink(temporary.c_str());
        return {SystemReason(error)};
    }
    return {};
}

}  // namespace

// Gives nothing when the path cannot be opened or is not a regular file.
std::optional<std::uint64_t> ReadableFileSize(const std::string& path) {
    const Descriptor file(OpenForReading(path));
    if (file.Fd < 0) {
        return std::nullopt;
    }
    return RegularFileSize(file.Fd);
}

// `expectedSize` is the size seen earlier; a different size now fails with kSizeChanged before any
// read. `reuse` lends its storage to the result. On any failure that storage is dropped and Bytes
// is empty.
ReadResult ReadWholeFile(const std::string& path, std::uint64_t expectedSize,
                         std::vector<std::uint8_t> reuse) {
    const Descriptor file(OpenForReading(path));
    if (file.Fd < 0) {
        return {{}, SystemReason(errno)};
    }
    const auto size = RegularFileSize(file.Fd);
    if (!size) {
        return {{}, std::string(kNotRegularAnyMore)};
    }
    if (*size != expectedSize) {
        return {{}, std::string(kSizeChanged)};
    }
    ReadResult result{std::move(reuse), {}};
    result.Bytes.resize(static_cast<std::size_t>(expectedSize));
    std::span<std::uint8_t> rest(result.Bytes);
    while (!rest.empty()) {
        const ssize_t got = read(file.Fd, rest.data(), rest.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte read before the expected size was reached means the file shrank, which is
        // reported as kEndedEarly.
        if (got <= 0) {
            return {{}, got < 0 ? SystemReason(errno) : std::string(kEndedEarly)};
        }
        rest = rest.subspan(static_cast<std::size_t>(got));
    }
    return result;
}

// When stat fails, including for a missing path, the kind stays at its default. Prefix holds up to
// `prefixSize` leading bytes. It is shorter when the file is shorter or a read fails, and it stays
// empty with Readable false when the file cannot be opened.
ExistingFile InspectExisting(const std::string& path, std::size_t prefixSize) {
    ExistingFile existing;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return existing;
    }
    if (!S_ISREG(info.st_mode)) {
        existing.Is = ExistingFile::Kind::kOther;
        return existing;
    }
    existing.Is = ExistingFile::Kind::kRegular;
    existing.Size = static_cast<std::uint64_t>(info.st_size);
    const Descriptor file(OpenForReading(path));
    if (file.Fd < 0) {
        return existing;
    }
    existing.Readable = true;
    existing.Prefix.resize(prefixSize);
    std::size_t got = 0;
    while (got < prefixSize) {
        const ssize_t n = read(file.Fd, existing.Prefix.data() + got, prefixSize - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    existing.Prefix.resize(got);
    return existing;
}

namespace {

// A file descriptor as the decoder's source of bytes.
std::int64_t DescriptorSize(void* context) {
    // `context` points to the int descriptor that DecodeSoundFile owns.
    struct stat info {};
    return fstat(*static_cast<int*>(context), &info) == 0 ? info.st_size : -1;
}

// Gives the new offset, or -1 when lseek fails.
std::int64_t DescriptorSeek(std::int64_t offset, int whence, void* context) {
    return lseek(*static_cast<int*>(context), static_cast<off_t>(offset), whence);
}

// Gives the count read. It is short at end of file, and a read error also only shortens it, with
// no separate failure.
std::int64_t DescriptorRead(void* to, std::int64_t count, void* context) {
    const int fd = *static_cast<int*>(context);
    auto* bytes = static_cast<std::uint8_t*>(to);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t got = read(fd, bytes + done, static_cast<std::size_t>(count - done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += got;
    }
    return done;
}

std::int64_t DescriptorTell(void* context) {
    return lseek(*static_cast<int*>(context), 0, SEEK_CUR);
}

}  // namespace

audio::DecodeResult DecodeSoundFile(const std::string& path, const audio::DecodeOptions& options) {
    // The Descriptor outlives DecodeSound, so the callbacks' pointer to file.Fd stays valid. A
    // non-regular file is refused before decoding starts.
    Descriptor file(OpenForReading(path));
    if (file.Fd < 0) {
        return {{}, SystemReason(errno)};
    }
    if (!RegularFileSize(file.Fd)) {
        return {{}, std::string(kNotRegularAnyMore)};
    }
    audio::ByteSource source;
    source.Context = &file.Fd;
    source.Size = DescriptorSize;
    source.Seek = DescriptorSeek;
    source.Read = DescriptorRead;
    source.Tell = DescriptorTell;
    return audio::DecodeSound(source, options);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // False also when either path cannot be examined, such as a missing file.
    return std::filesystem::equivalent(a, b, error) && !error;
}

WriteResult WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::string target = path;
    if (auto failure = ResolveLinks(target)) {
        return {std::move(*failure)};
    }
    struct stat info {};
    // A missing target fails stat and so goes to ReplaceRegularFile, which creates it.
    if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return WriteDirectly(target, bytes);
    }
    return ReplaceRegularFile(target, bytes);
}

}  // namespace cpcdigi::fs
