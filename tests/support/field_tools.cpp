#include "support/field_tools.hpp"

#include <unistd.h>

#include <cstdlib>

namespace cpcdigi::test {
namespace {

constexpr std::string_view kFallbackDirectory = "/usr/bin";
constexpr int kNotFound = 127;  // as a shell reports a command it cannot find

bool Executable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindTool(std::string_view tool) {
    const char* const path = std::getenv("PATH");
    std::string_view directories = path != nullptr ? path : "";
    while (!directories.empty()) {
        const std::size_t colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        directories.remove_prefix(colon == std::string_view::npos ? directories.size() : colon + 1);
        // An empty entry is the current directory, which a test does not search.
        if (!directory.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(directory) / tool;
            if (Executable(candidate)) {
                return candidate.string();
            }
        }
    }
    const std::filesystem::path fallback = std::filesystem::path(kFallbackDirectory) / tool;
    return Executable(fallback) ? fallback.string() : std::string();
}

std::string MissingTools(std::initializer_list<std::string_view> tools) {
    std::string missing;
    for (const std::string_view tool : tools) {
        if (FindTool(tool).empty()) {
            missing += missing.empty() ? "not found: " : ", ";
            missing += tool;
        }
    }
    if (!missing.empty()) {
        missing += " (Debian packages cpmtools and libdsk-utils)";
    }
    return missing;
}

ToolResult RunFieldTool(std::string_view tool, const std::vector<std::string>& args,
                        const std::filesystem::path& directory) {
    const std::string path = FindTool(tool);
    if (path.empty()) {
        ToolResult result;
        result.exitStatus = kNotFound;
        result.err = std::string(tool) + ": not found on PATH or in /usr/bin\n";
        return result;
    }
    return RunProgram(path, args, directory);
}

}  // namespace cpcdigi::test
