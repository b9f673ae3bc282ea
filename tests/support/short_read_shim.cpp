// Preloaded into a program under test (LD_PRELOAD), it makes a file end
// before the size it was checked at, as a file still being written, a
// network folder or a file of /sys does: CPCDIGI_SHORTEN="NAME=BYTES" has
// every file named NAME (its last path component) cut to BYTES just after
// the second fstat of it returns its size. The first fstat is the check
// when the file is measured; the second, its check just before it is read.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

inline constexpr int kCutAtCheck = 2;

int checks = 0;

void CutWhenChecked(int fd) {
    const char* setting = std::getenv("CPCDIGI_SHORTEN");
    if (setting == nullptr) {
        return;
    }
    const std::string_view rule = setting;
    const std::size_t equals = rule.find('=');
    const std::string name(rule.substr(0, equals));
    const long bytes = std::strtol(std::string(rule.substr(equals + 1)).c_str(), nullptr, 10);
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0) {
        return;
    }
    const std::string_view opened(path, static_cast<std::size_t>(length));
    if (opened.size() > name.size() && opened.ends_with("/" + name) && ++checks == kCutAtCheck) {
        truncate(std::string(opened).c_str(), bytes);
    }
}

template <typename Stat>
int Forward(const char* symbol, int fd, Stat* status) {
    using Function = int (*)(int, Stat*);
    const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
    const int result = real(fd, status);
    if (result == 0 && S_ISREG(status->st_mode)) {
        CutWhenChecked(fd);
    }
    return result;
}

}  // namespace

extern "C" int fstat(int fd, struct stat* status) {
    return Forward("fstat", fd, status);
}

extern "C" int fstat64(int fd, struct stat64* status) {
    return Forward("fstat64", fd, status);
}
