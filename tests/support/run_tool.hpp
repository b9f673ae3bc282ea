#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cpcdigi::test {

struct ToolResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` (not counting argv[0], which is `program`) in
// `directory`, with no standard input, and captures both outputs. `inChild`
// runs in the child just before the program starts (to set limits or a umask).
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& directory,
                      const std::function<void()>& inChild = {});

// Runs the built cpcdigi.
ToolResult RunCpcdigi(const std::vector<std::string>& args, const std::filesystem::path& directory,
                      const std::function<void()>& inChild = {});

// A fresh directory under the system's temporary directory, removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace cpcdigi::test
