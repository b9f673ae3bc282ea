#include "support/run_tool.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace cpcdigi::test {
namespace {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives `directory` and everything in it, links themselves included, to the
// unprivileged user and group.
void HandOver(const std::filesystem::path& directory) {
    const auto give = [](const std::filesystem::path& path) {
        if (lchown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) {
            throw std::runtime_error("cannot hand " + path.string() +
                                     " over: " + std::strerror(errno));
        }
    };
    give(directory);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        give(entry.path());
    }
}

// Whether a user who is neither owner nor group of anything on the way may
// run `program`: it and every directory above it let others through.
bool OpenToOthers(const std::filesystem::path& program) {
    struct stat info {};
    if (stat(program.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
        return false;
    }
    for (std::filesystem::path dir = program.parent_path();; dir = dir.parent_path()) {
        if (stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (dir == dir.parent_path()) {
            return true;
        }
    }
}

// `program`, or a copy of it in `copy` (a new directory open to others) when
// the unprivileged user cannot reach it where it is.
std::string ReachableCopy(const std::string& program, std::unique_ptr<TempDir>& copy) {
    const std::filesystem::path path = std::filesystem::absolute(program);
    if (OpenToOthers(path)) {
        return path.string();
    }
    copy = std::make_unique<TempDir>();
    constexpr auto kOpen = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                           std::filesystem::perms::group_exec |
                           std::filesystem::perms::others_read |
                           std::filesystem::perms::others_exec;
    std::filesystem::permissions(copy->path, kOpen);
    const std::filesystem::path copied = copy->path / path.filename();
    std::filesystem::copy_file(path, copied);
    std::filesystem::permissions(copied, kOpen);
    if (!OpenToOthers(copied)) {
        throw std::runtime_error("no place open to uid " + std::to_string(kUnprivilegedUser) +
                                 " for a copy of " + program);
    }
    return copied.string();
}

// True once `running` has ended, without reaping it.
bool HasEnded(const RunningProgram& running) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(running.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == running.pid;
}

// Writes `bytes` to `fd` until done or the reader has gone; a write to a
// pipe with no reader raises SIGPIPE, which is held back on this thread and
// taken away again, so that the reader going away ends the write, not the tests.
void WriteAllToPipe(int fd, const std::string& bytes) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    const timespec none{};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Everything `fd` gives until its end.
std::string ReadToEnd(int fd) {
    std::string bytes;
    char block[65536];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return bytes;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

}  // namespace

RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& directory,
                            const std::function<void()>& inChild) {
    RunningProgram running;
    running.capture = std::make_unique<TempDir>();
    const auto outPath = running.capture->path / "stdout";
    const auto errPath = running.capture->path / "stderr";
    // Standard input is an empty file of the test's own, never a system device.
    const auto inPath = running.capture->path / "stdin";
    std::ofstream(inPath).close();
    // Everything exec needs is made before the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    running.pid = fork();
    if (running.pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (running.pid == 0) {
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        if (inChild) {
            inChild();
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return running;
}

ToolResult WaitForProgram(RunningProgram& running) {
    int status = 0;
    while (waitpid(running.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    ToolResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = Slurp(running.capture->path / "stdout");
    result.err = Slurp(running.capture->path / "stderr");
    running.pid = -1;
    running.capture.reset();
    return result;
}

ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& directory,
                      const std::function<void()>& inChild) {
    RunningProgram running = StartProgram(program, args, directory, inChild);
    return WaitForProgram(running);
}

ToolResult RunCpcdigi(const std::vector<std::string>& args, const std::filesystem::path& directory,
                      const std::function<void()>& inChild) {
    return RunProgram(CPCDIGI_EXE, args, directory, inChild);
}

ToolResult RunCpcdigiPiped(const std::vector<std::string>& args,
                           const std::filesystem::path& directory, const std::string& input,
                           const std::function<void()>& inChild) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    RunningProgram running = StartProgram(CPCDIGI_EXE, args, directory, [&] {
        RequireInChild(dup2(in[0], STDIN_FILENO) >= 0 && dup2(out[1], STDOUT_FILENO) >= 0, "dup2");
        if (inChild) {
            inChild();
        }
    });
    close(in[0]);
    close(out[1]);
    std::thread writer([&] {
        WriteAllToPipe(in[1], input);
        close(in[1]);
    });
    std::string written = ReadToEnd(out[0]);
    close(out[0]);
    writer.join();
    ToolResult result = WaitForProgram(running);
    result.out = std::move(written);
    return result;
}

bool FeedFifo(const std::filesystem::path& fifo, const std::string& bytes,
              const RunningProgram& running) {
    int fd = -1;
    // Without a reader, a non-blocking open for writing fails with ENXIO.
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO || HasEnded(running)) {
            return false;
        }
        usleep(1000);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    WriteAllToPipe(fd, bytes);
    close(fd);
    return true;
}

std::string DrainFifo(const std::filesystem::path& fifo, const RunningProgram& running) {
    // Opened without waiting, so that a program that never opens the FIFO
    // cannot hang the test; a read gives 0 while no writer holds it open.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + fifo.string());
    }
    std::string bytes;
    char block[65536];
    for (bool ended = false;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got > 0) {
            bytes.append(block, static_cast<std::size_t>(got));
        } else if (ended) {
            break;
        } else {
            ended = HasEnded(running);  // one more read takes what it wrote last
            usleep(1000);
        }
    }
    close(fd);
    return bytes;
}

void RequireInChild(bool holds, const char* what) {
    if (!holds) {
        const int error = errno;
        dprintf(STDERR_FILENO, "test set-up in the child: %s: %s\n", what, std::strerror(error));
        _exit(kChildSetUpFailed);
    }
}

ToolResult RunProgramUnprivileged(const std::string& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& directory,
                                  const std::function<void()>& inChild) {
    if (geteuid() != 0) {
        return RunProgram(program, args, directory, inChild);
    }
    HandOver(directory);
    std::unique_ptr<TempDir> copy;
    const std::string reachable = ReachableCopy(program, copy);
    return RunProgram(reachable, args, directory, [&inChild] {
        RequireInChild(setgroups(0, nullptr) == 0, "setgroups");
        RequireInChild(setgid(kUnprivilegedGroup) == 0, "setgid");
        RequireInChild(setuid(kUnprivilegedUser) == 0, "setuid");
        RequireInChild(getuid() == kUnprivilegedUser && geteuid() == kUnprivilegedUser &&
                           getgid() == kUnprivilegedGroup && getegid() == kUnprivilegedGroup,
                       "the ids after setuid");
        RequireInChild(setuid(0) != 0, "root is still in reach");
        if (inChild) {
            inChild();
        }
    });
}

ToolResult RunCpcdigiUnprivileged(const std::vector<std::string>& args,
                                  const std::filesystem::path& directory,
                                  const std::function<void()>& inChild) {
    return RunProgramUnprivileged(CPCDIGI_EXE, args, directory, inChild);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cpcdigi-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path, error);
}

bool MakeDeviceNode(const std::filesystem::path& path, DeviceNumbers numbers) {
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(numbers.Major, numbers.Minor)) != 0) {
        return false;
    }
    // A file system mounted nodev holds the node but refuses to open it.
    const int opened = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        unlink(path.c_str());
        return false;
    }
    close(opened);
    chmod(path.c_str(), 0666);  // the umask's bits back
    return true;
}

std::string NoDeviceNodes() {
    if (geteuid() != 0) {
        return "only root makes device nodes";
    }
    const TempDir probe;
    if (!MakeDeviceNode(probe.path / "null", kNullDevice)) {
        return "the temporary folder's file system holds no devices";
    }
    return {};
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace cpcdigi::test
