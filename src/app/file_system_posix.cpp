// The system's file calls on POSIX systems (file_system_windows.cpp is the
// Windows one).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/file_system.hpp"

namespace cpcdigi::app::fs {

namespace {

inline constexpr int kMaxLinkHops = 40;  // as the kernel's own limit (ELOOP)
inline constexpr mode_t kNewFileMode = 0666;
inline constexpr mode_t kPermissionBits = 07777;
inline constexpr std::string_view kTemporarySuffix = ".XXXXXX";  // mkostemp's pattern
static_assert(kTemporarySuffix.size() == 1 + kTemporarySuffixLength);
// TemporaryStemLength counts lengths without the NUL, hence one less than PATH_MAX.
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;  // without its terminating NUL

Error LastError() {
    return static_cast<Error>(errno);
}

// ---- The files an interrupted run removes ----
inline constexpr std::array<int, 3> kInterruptions = {SIGINT, SIGTERM, SIGHUP};
// Added to the signal's number for the exit status; SIGINT, which is 2, ends the process with 130.
inline constexpr int kSignalStatusBase = 128;
// A run marks at most two at once: the tape's sound and a temporary file.
inline constexpr std::size_t kMarks = 4;

// Paths are copied into fixed arrays beforehand, so the handler reads them without allocating.
// Marked is the one flag it checks, a sig_atomic_t written in a single step.
struct MarkedFile {
    std::array<char, PATH_MAX> Path{};
    volatile std::sig_atomic_t Marked = 0;
};
// A slot is taken only while its Marked is 1; Unmark frees it for reuse.
std::array<MarkedFile, kMarks> marked;

// Only unlink and _exit are called, both usable in a signal handler; no exit handlers or
// destructors run.
extern "C" void RemoveMarkedAndExit(int signal) {
    for (MarkedFile& file : marked) {
        if (file.Marked != 0) {
            unlink(file.Path.data());
        }
    }
    _exit(kSignalStatusBase + signal);
}

// Size is filled only for a regular file; Mode and Id are filled for every kind.
FileInfo Describe(const struct stat& status) {
    FileInfo info;
    if (S_ISREG(status.st_mode)) {
        info.Is = Kind::kRegular;
        info.Size = static_cast<std::uint64_t>(status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
        info.Is = Kind::kDirectory;
    } else {
        info.Is = S_ISFIFO(status.st_mode) ? Kind::kPipe : Kind::kOther;
    }
    info.Mode = status.st_mode & kPermissionBits;
    info.Id = {static_cast<std::uint64_t>(status.st_dev),
               static_cast<std::uint64_t>(status.st_ino)};
    return info;
}

}  // namespace

// Each signal's current disposition is read first, and one set to SIG_IGN is left alone. The mask
// blocks all three while the handler runs, so a second signal cannot restart it partway through
// its loop.
void RemoveMarkedFilesWhenInterrupted() {
    struct sigaction action {};
    action.sa_handler = RemoveMarkedAndExit;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterruptions) {
        sigaddset(&action.sa_mask, signal);  // one handler at a time
    }
    for (const int signal : kInterruptions) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

Mark MarkForRemoval(const std::string& path) {
    // The path and its NUL must fit in PATH_MAX bytes, so a length of PATH_MAX or more is refused.
    if (path.size() >= PATH_MAX) {
        return kNoMark;
    }
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i].Marked == 0) {
            std::memcpy(marked[i].Path.data(), path.c_str(), path.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);  // the path before the mark
            // The flag is set last, so a signal arriving before this line finds the slot unmarked
            // and leaves the file, and never reads a half-copied path.
            marked[i].Marked = 1;
            return static_cast<Mark>(i);
        }
    }
    return kNoMark;
}

// The path bytes stay; clearing the flag alone makes the handler skip the slot.
void Unmark(Mark mark) {
    if (mark != kNoMark) {
        marked[static_cast<std::size_t>(mark)].Marked = 0;
    }
}

// released_ records only the signals that were not blocked already, so the destructor unblocks
// just those and an enclosing hold stays in force. With SIGTERM blocked before, bits 0 and 2 are
// set, which is 5. If sigprocmask fails nothing is recorded and nothing is released.
InterruptsHeld::InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kInterruptions) {
        sigaddset(&held, signal);
    }
    sigset_t before;
    if (sigprocmask(SIG_BLOCK, &held, &before) != 0) {
        return;
    }
    for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
        if (sigismember(&before, kInterruptions[i]) == 0) {
            released_ |= 1u << i;
        }
    }
}

InterruptsHeld::~InterruptsHeld() {
    sigset_t release;
    sigemptyset(&release);
    for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
        if ((released_ & (1u << i)) != 0) {
            sigaddset(&release, kInterruptions[i]);
        }
    }
    sigprocmask(SIG_UNBLOCK, &release, nullptr);
}

// `links` picks stat or lstat. Any IsMissing error counts as no error, and info is reset to
// kMissing.
Error Stat(const std::string& path, Links links, FileInfo& info) {
    struct stat status {};
    const int result =
        links == Links::kFollow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    if (result != 0) {
        info = {};
        return IsMissing(LastError()) ? kNoError : LastError();
    }
    info = Describe(status);
    return kNoError;
}

Error StatOpen(Handle file, FileInfo& info) {
    struct stat status {};
    if (fstat(static_cast<int>(file), &status) != 0) {
        return LastError();
    }
    info = Describe(status);
    return kNoError;
}

Handle OpenForReading(const std::string& path, Error& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    error = fd < 0 ? LastError() : kNoError;
    return fd;
}

// Without O_NONBLOCK the open waits until a writer opens the FIFO, and a signal that interrupts
// the wait retries it.
Handle OpenPipeForReading(const std::string& path, Error& error) {
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    error = fd < 0 ? LastError() : kNoError;
    return fd;
}

Handle OpenForWriting(const std::string& path, Error& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    error = fd < 0 ? LastError() : kNoError;
    return fd;
}

// `temporary` receives the template, which mkostemp rewrites in place with the unique name.
Handle CreateTemporaryBeside(const std::string& target, std::string& temporary, Error& error) {
    const std::filesystem::path path(target);
    std::string stem = path.filename().string();
    stem.resize(TemporaryStemLength(stem.size(), target.size(), NAME_MAX, kMaxPathLength));
    std::string name = ".";
    name += stem;
    name += kTemporarySuffix;
    temporary = (path.parent_path() / name).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    error = fd < 0 ? LastError() : kNoError;
    return fd;
}

// A single call may return fewer bytes than asked, and `got` is 0 on error.
Error Read(Handle file, std::span<std::uint8_t> into, std::size_t& got) {
    ssize_t result = 0;
    do {
        result = read(static_cast<int>(file), into.data(), into.size());
    } while (result < 0 && errno == EINTR);
    got = result < 0 ? 0 : static_cast<std::size_t>(result);
    return result < 0 ? LastError() : kNoError;
}

Error Write(Handle file, std::span<const std::uint8_t> bytes, std::size_t& written) {
    ssize_t result = 0;
    do {
        result = write(static_cast<int>(file), bytes.data(), bytes.size());
    } while (result < 0 && errno == EINTR);
    written = result < 0 ? 0 : static_cast<std::size_t>(result);
    return result < 0 ? LastError() : kNoError;
}

// On failure `position` is -1.
Error Seek(Handle file, std::int64_t offset, int whence, std::int64_t& position) {
    const off_t result = lseek(static_cast<int>(file), static_cast<off_t>(offset), whence);
    position = result;
    return result < 0 ? LastError() : kNoError;
}

Error Close(Handle file) {
    // Not retried on EINTR: the descriptor is gone whatever close says.
    return close(static_cast<int>(file)) != 0 ? LastError() : kNoError;
}

Error SetMode(Handle file, std::uint32_t mode) {
    return fchmod(static_cast<int>(file), static_cast<mode_t>(mode)) != 0 ? LastError() : kNoError;
}

// The umask can only be read by setting it.
std::uint32_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

Handle StandardInput() {
    return STDIN_FILENO;
}

Handle StandardOutput() {
    return STDOUT_FILENO;
}

bool IsTerminal(Handle file) {
    return isatty(static_cast<int>(file)) == 1;
}

Error CheckWritable(const std::string& path) {
    return access(path.c_str(), W_OK) != 0 ? LastError() : kNoError;
}

Error Rename(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) != 0 ? LastError() : kNoError;
}

Error Remove(const std::string& path) {
    return unlink(path.c_str()) != 0 ? LastError() : kNoError;
}

// The new directory gets 0777 less the umask.
Error MakeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) != 0 ? LastError() : kNoError;
}

// readlink does not add a NUL, so its returned length cuts the buffer. A relative target is joined
// to the link's directory, so /d/a pointing at b gives /d/b. A missing name ends the walk with no
// error, leaving the dangling link's target in `path`, and forty hops give ELOOP.
Error ResolveLinks(std::string& path) {
    std::string target(PATH_MAX, '\0');
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            return errno == ENOENT ? kNoError : LastError();
        }
        if (!S_ISLNK(status.st_mode)) {
            return kNoError;
        }
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return LastError();
        }
        const std::filesystem::path next(target.substr(0, static_cast<std::size_t>(length)));
        path = next.is_absolute() ? next.string()
                                  : (std::filesystem::path(path).parent_path() / next).string();
    }
    return ELOOP;
}

// Each of these four means that nothing can be found at the name.
bool IsMissing(Error error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

std::string ReasonText(Error error) {
    return std::strerror(static_cast<int>(error));
}

}  // namespace cpcdigi::app::fs
