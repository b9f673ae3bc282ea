#include "app/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace cpcdigi::fs {
namespace {

inline constexpr int kMaxLinkHops = 40;  // as the kernel's own limit (ELOOP)
inline constexpr mode_t kNewFileMode = 0666;
inline constexpr mode_t kPermissionBits = 07777;
inline constexpr std::string_view kTemporarySuffix = ".XXXXXX";  // mkostemp's pattern

// How far `length` passes `limit`; 0 within it.
constexpr std::size_t Excess(std::size_t length, std::size_t limit) {
    return length > limit ? length - limit : 0;
}

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string SystemReason(int error) {
    return std::strerror(error);
}

// Follows `path` through symbolic links to the file that a write would reach;
// a dangling link resolves to the missing target.
bool ResolveLinks(std::string& path, std::string& reason) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return true;
            }
            reason = SystemReason(errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            return true;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            reason = error.message();
            return false;
        }
        path = target.is_absolute() ? target.string()
                                    : (std::filesystem::path(path).parent_path() / target).string();
    }
    reason = SystemReason(ELOOP);
    return false;
}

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

bool WriteDirectly(const std::string& path, std::span<const std::uint8_t> bytes,
                   std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        reason = SystemReason(errno);
        return false;
    }
    const bool written = WriteAll(fd, bytes);
    const int writeError = errno;
    if (close(fd) != 0 && written) {
        reason = SystemReason(errno);
        return false;
    }
    if (!written) {
        reason = SystemReason(writeError);
        return false;
    }
    return true;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

bool ReplaceRegularFile(const std::string& path, std::span<const std::uint8_t> bytes,
                        std::string& reason) {
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    // A read-only image is not replaced, as it would not be overwritten.
    if (exists && access(path.c_str(), W_OK) != 0) {
        reason = SystemReason(errno);
        return false;
    }
    const std::filesystem::path target(path);
    // A hidden name beside the image, so that the rename stays on one file system.
    // Its copy of the image's name is cut short where the temporary name or path
    // would pass the system's limits, which the image's own name and path do not.
    std::string stem = target.filename().string();
    const std::size_t added = 1 + kTemporarySuffix.size();
    const std::size_t cut =
        std::max(Excess(stem.size() + added, NAME_MAX), Excess(path.size() + added, PATH_MAX - 1));
    stem.resize(stem.size() - std::min(cut, stem.size()));
    std::string hiddenName = ".";
    hiddenName += stem;
    hiddenName += kTemporarySuffix;
    std::string temporary = (target.parent_path() / hiddenName).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = SystemReason(errno);
        return false;
    }
    const mode_t mode = exists ? (existing.st_mode & kPermissionBits) : NewFileMode();
    int error = 0;
    if (!WriteAll(fd, bytes) || fchmod(fd, mode) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
        reason = SystemReason(error);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> ReadableFileSize(const std::string& path) {
    // Checked before opening: opening a FIFO would wait for a writer.
    if (!IsRegularFile(path)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return std::nullopt;
    }
    const std::streamoff size = file.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size);
}

bool ReadWholeFile(const std::string& path, std::uint64_t expectedSize,
                   std::vector<std::uint8_t>& contents, std::string& reason) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        reason = error.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        reason = "not a regular file any more";
        return false;
    }
    errno = 0;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        reason = SystemReason(errno);
        return false;
    }
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) != expectedSize) {
        reason = "its size changed after it was checked";
        return false;
    }
    contents.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(contents.data()), size);
    if (file.gcount() != size) {
        reason = errno != 0 ? SystemReason(errno) : "it ended before its size";
        return false;
    }
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

bool WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& reason) {
    std::string target = path;
    if (!ResolveLinks(target, reason)) {
        return false;
    }
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return WriteDirectly(target, bytes, reason);
    }
    return ReplaceRegularFile(target, bytes, reason);
}

}  // namespace cpcdigi::fs
