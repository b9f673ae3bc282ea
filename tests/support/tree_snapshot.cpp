#include "support/tree_snapshot.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace cpcdigi::test {
namespace {

constexpr unsigned kPermissionBits = 07777;
constexpr std::size_t kChunk = 65536;

std::string ReadAllAt(int directory, const char* name) {
    const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return "<unreadable>";
    }
    std::string bytes;
    std::vector<char> chunk(kChunk);
    ssize_t got = 0;
    while ((got = read(fd, chunk.data(), chunk.size())) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            bytes.append(chunk.data(), static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return bytes;
}

std::string LinkTargetAt(int directory, const char* name) {
    std::vector<char> target(4096);
    const ssize_t length = readlinkat(directory, name, target.data(), target.size());
    return length < 0 ? std::string()
                      : std::string(target.data(), static_cast<std::size_t>(length));
}

// Adds everything in `directory` (a handle it takes over) under `prefix`.
void Walk(int directory, const std::string& prefix, TreeSnapshot& snapshot) {
    DIR* const listing = fdopendir(directory);
    if (listing == nullptr) {
        close(directory);
        throw std::runtime_error("cannot list a directory under the snapshot's root");
    }
    while (const dirent* item = readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        TreeEntry entry;
        entry.mode = info.st_mode & kPermissionBits;
        std::string path = prefix;
        if (!path.empty()) {
            path += '/';
        }
        path += name;
        if (S_ISREG(info.st_mode)) {
            entry.type = 'f';
            entry.content = ReadAllAt(directory, name.c_str());
        } else if (S_ISLNK(info.st_mode)) {
            entry.type = 'l';
            entry.content = LinkTargetAt(directory, name.c_str());
        } else if (S_ISFIFO(info.st_mode)) {
            entry.type = 'p';
        } else if (S_ISDIR(info.st_mode)) {
            entry.type = 'd';
            const int inner = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (inner >= 0) {
                Walk(inner, path, snapshot);
            }
        }
        snapshot[path] = entry;
    }
    closedir(listing);
}

}  // namespace

TreeSnapshot SnapshotTree(const std::filesystem::path& root) {
    TreeSnapshot snapshot;
    const int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        throw std::runtime_error("cannot open the snapshot's root");
    }
    Walk(directory, "", snapshot);
    return snapshot;
}

std::string DescribeChanges(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::string changes;
    const auto note = [&](std::string_view what, const std::string& path) {
        changes += what;
        changes += path;
        changes += '\n';
    };
    for (const auto& [path, entry] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            note("removed: ", path);
        } else if (!(now->second == entry)) {
            note("changed: ", path);
        }
    }
    for (const auto& [path, entry] : after) {
        if (before.count(path) == 0) {
            note("added: ", path);
        }
    }
    return changes;
}

}  // namespace cpcdigi::test
