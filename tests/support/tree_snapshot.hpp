#pragma once

// Everything under a directory, taken before and after a run to show what the
// run changed. Walks with directory handles (openat and friends), so it also
// reaches files whose whole path is longer than PATH_MAX. No GoogleTest here:
// the fuzzers use it too.

#include <filesystem>
#include <map>
#include <string>

namespace cpcdigi::test {

struct TreeEntry {
    char type = '?';      // f(ile), d(irectory), l(ink), p (FIFO), ? (anything else)
    unsigned mode = 0;    // permission bits
    std::string content;  // a file's bytes, a link's target
    bool operator==(const TreeEntry&) const = default;
};

// By path relative to the root, components joined with '/'; links are not followed.
using TreeSnapshot = std::map<std::string, TreeEntry>;

TreeSnapshot SnapshotTree(const std::filesystem::path& root);

// The paths that differ between two snapshots, one a line; empty when none.
std::string DescribeChanges(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace cpcdigi::test
