#include "support/field_tools.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace cpcdigi::test {
namespace {

constexpr std::string_view kFallbackDirectory = "/usr/bin";
constexpr int kNotFound = 127;  // as a shell reports a command it cannot find

// The Debian package of each tool the tests run.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPackages = {{
    {"cpmcp", "cpmtools"},
    {"cpmls", "cpmtools"},
    {"fsck.cpm", "cpmtools"},
    {"mkfs.cpm", "cpmtools"},
    {"dsktrans", "libdsk-utils"},
    {"tzxlist", "fuse-emulator-utils"},
    {"tape2wav", "fuse-emulator-utils"},
    {"pasmo", "pasmo"},
    {"z80asm", "z80asm"},
    {"sdcc", "sdcc"},
    {"sdasz80", "sdcc"},
    {"makebin", "sdcc"},
}};

std::string_view PackageOf(std::string_view tool) {
    const auto* const found = std::find_if(kPackages.begin(), kPackages.end(),
                                           [&](const auto& entry) { return entry.first == tool; });
    return found != kPackages.end() ? found->second : tool;
}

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
    std::vector<std::string_view> packages;
    for (const std::string_view tool : tools) {
        if (FindTool(tool).empty()) {
            missing += missing.empty() ? "not found: " : ", ";
            missing += tool;
            if (std::find(packages.begin(), packages.end(), PackageOf(tool)) == packages.end()) {
                packages.push_back(PackageOf(tool));
            }
        }
    }
    if (!packages.empty()) {
        missing += packages.size() == 1 ? " (Debian package " : " (Debian packages ";
        for (std::size_t i = 0; i < packages.size(); ++i) {
            missing += i == 0 ? "" : ", ";
            missing += packages[i];
        }
        missing += ")";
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
