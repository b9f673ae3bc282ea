#pragma once

// The one way the tests start programs: fork, redirect, exec, wait.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cpcdigi::test {

struct ToolResult {
    int exitStatus = -1;
    int signal = 0;  // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

// The exit status of a child whose set-up (RequireInChild) failed; its
// standard error says which call.
inline constexpr int kChildSetUpFailed = 125;

// A fresh directory under the system's temporary directory, removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

// A program started and not yet waited for.
struct RunningProgram {
    pid_t pid = -1;
    std::unique_ptr<TempDir> capture;  // holds its standard output and error
};

// Starts `program` with `args` (not counting argv[0], which is `program`) in
// `directory`, with no standard input and both outputs captured. `inChild`
// runs in the child just before the program starts (to set limits or a umask,
// or to drop privileges).
RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& directory,
                            const std::function<void()>& inChild = {});

// Waits for a started program and collects its exit status (128 + the signal
// when a signal ended it) and outputs.
ToolResult WaitForProgram(RunningProgram& running);

// StartProgram, then WaitForProgram.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& directory,
                      const std::function<void()>& inChild = {});

// Runs the built cpcdigi.
ToolResult RunCpcdigi(const std::vector<std::string>& args, const std::filesystem::path& directory,
                      const std::function<void()>& inChild = {});

// Runs the built cpcdigi with `input` written to its standard input through a
// pipe, and its standard output a pipe read as it writes: `out` then holds
// every byte it wrote there.
ToolResult RunCpcdigiPiped(const std::vector<std::string>& args,
                           const std::filesystem::path& directory, const std::string& input,
                           const std::function<void()>& inChild = {});

// Writes `bytes` into the FIFO `fifo` once `running` opens it for reading,
// then closes it: false when the program ended before it opened it.
bool FeedFifo(const std::filesystem::path& fifo, const std::string& bytes,
              const RunningProgram& running);

// Reads the FIFO `fifo` while `running` runs, and to its end once it has
// ended: what the program wrote into it.
std::string DrainFifo(const std::filesystem::path& fifo, const RunningProgram& running);

// For `inChild`: unless `holds`, writes "test set-up in the child: WHAT:
// REASON" (REASON from errno) on the child's standard error and ends it with
// kChildSetUpFailed.
void RequireInChild(bool holds, const char* what);

// The user and group a run drops to when the tests run as root, so that file
// permissions stop the program as they stop an ordinary user: nobody, nogroup.
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

// Runs `program` as RunProgram does, as a user whom file permissions stop. For
// an ordinary user that is the user itself. For root: `directory` and
// everything in it are handed to kUnprivilegedUser and kUnprivilegedGroup;
// the program starts from a copy in a directory of its own when a directory
// on its path is closed to others; and the child drops its supplementary
// groups, then its group, then its user (each call checked, and root checked
// to be out of reach) before `inChild` runs.
ToolResult RunProgramUnprivileged(const std::string& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& directory,
                                  const std::function<void()>& inChild = {});

// Runs the built cpcdigi as RunProgramUnprivileged does.
ToolResult RunCpcdigiUnprivileged(const std::vector<std::string>& args,
                                  const std::filesystem::path& directory,
                                  const std::function<void()>& inChild = {});

// A character device as /dev holds it, made in a test's own folder instead,
// so that no fault of the tool can reach a system device.
struct DeviceNumbers {
    unsigned Major = 0;
    unsigned Minor = 0;
};
inline constexpr DeviceNumbers kNullDevice{1, 3};  // takes every write, reads empty
inline constexpr DeviceNumbers kZeroDevice{1, 5};  // reads zeros without end
inline constexpr DeviceNumbers kFullDevice{1, 7};  // refuses every write: no space left

// Makes the device node `path` with `numbers`, open to all. Only root may,
// and only where the file system allows devices: false otherwise, with
// nothing made.
bool MakeDeviceNode(const std::filesystem::path& path, DeviceNumbers numbers);

// Why a test that needs device nodes cannot run here; empty when it can.
std::string NoDeviceNodes();

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace cpcdigi::test
