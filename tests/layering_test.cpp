// The layers of src/ use only the layers below them. The build enforces it
// through each layer's include root; this reads every #include under src/,
// relative ones included, so that a path the include roots do not see (such
// as "../loader/loader_text.hpp" from src/disk) cannot slip through either.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run_tool.hpp"

namespace cpcdigi::test {
namespace {

namespace stdfs = std::filesystem;

// Each folder of src/ and the folders its files may include from.
const std::map<std::string, std::set<std::string>>& AllowedEdges() {
    static const std::map<std::string, std::set<std::string>> edges = {
        {"base", {"base"}},
        {"audio", {"base", "audio"}},
        {"disk", {"base", "disk"}},
        {"tape", {"base", "tape"}},
        {"loader", {"base", "audio", "loader"}},
        {"core", {"base", "audio", "disk", "tape", "loader", "core"}},
        {"app", {"base", "audio", "disk", "tape", "loader", "core", "app"}},
        {"web", {"base", "audio", "disk", "tape", "loader", "core", "web"}},
    };
    return edges;
}

// The header the build generates into every include root.
constexpr std::string_view kGeneratedHeader = "version.hpp";

// Every include of every source under `root` (src/) that leaves the folders
// its layer may use, as "FILE: #include \"PATH\"".
std::vector<std::string> LayerViolations(const stdfs::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> violations;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const stdfs::path relative = stdfs::relative(entry.path(), root);
        const std::string layer = relative.begin()->string();
        const auto allowed = AllowedEdges().find(layer);
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) {
                continue;
            }
            const std::string path = match[1];
            if (path == kGeneratedHeader && layer == "base") {
                continue;
            }
            // A path relative to the file, or one of an include root.
            stdfs::path target = (entry.path().parent_path() / path).lexically_normal();
            if (!stdfs::exists(target)) {
                target = (root / path).lexically_normal();
            }
            const stdfs::path inRoot = target.lexically_relative(root);
            const std::string used =
                inRoot.empty() || *inRoot.begin() == ".." ? "" : inRoot.begin()->string();
            if (allowed == AllowedEdges().end() || !stdfs::exists(target) ||
                allowed->second.count(used) == 0) {
                violations.push_back(relative.string() + ": #include \"" + path + "\"");
            }
        }
    }
    return violations;
}

TEST(Layering, EveryIncludeUnderSrcKeepsToTheLayersBelow) {
    const auto violations = LayerViolations(stdfs::path(CPCDIGI_SOURCE_DIR) / "src");
    EXPECT_TRUE(violations.empty()) << [&] {
        std::string text;
        for (const auto& v : violations) {
            text += v + "\n";
        }
        return text;
    }();
}

// The check itself catches what the include roots would miss: a relative path
// up and into a higher layer, a header of a higher layer, an unknown folder.
TEST(Layering, ARelativeIncludeIntoAHigherLayerIsCaught) {
    const TempDir dir;
    const stdfs::path root = dir.path / "src";
    const auto write = [&](const std::string& file, const std::string& text) {
        stdfs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("base/text.hpp", "#pragma once\n");
    write("loader/loader_text.hpp", "#pragma once\n#include \"base/text.hpp\"\n");
    write("disk/edsk.cpp", "#include \"disk/edsk.hpp\"\n#include \"../loader/loader_text.hpp\"\n");
    write("disk/edsk.hpp", "#pragma once\n  #  include \"loader/loader_text.hpp\"\n");
    write("disk/fine.cpp", "#include \"../base/text.hpp\"\n#include <vector>\n");
    write("gadgets/x.cpp", "#include \"base/text.hpp\"\n");
    auto violations = LayerViolations(root);
    std::sort(violations.begin(), violations.end());
    EXPECT_EQ(violations, (std::vector<std::string>{
                              "disk/edsk.cpp: #include \"../loader/loader_text.hpp\"",
                              "disk/edsk.hpp: #include \"loader/loader_text.hpp\"",
                              "gadgets/x.cpp: #include \"base/text.hpp\"",
                          }));
}

}  // namespace
}  // namespace cpcdigi::test
