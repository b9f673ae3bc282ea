#include "support/tool_messages.hpp"

namespace cpcdigi::test {

std::string Missing(std::string_view name) {
    std::string line = "File '";
    line += name;
    line += "' does not exist!\n";
    return line;
}

std::string DoesNotFit(int entries, int kilobytes) {
    std::string line = "The files do not fit on the disk: they need ";
    line += std::to_string(entries);
    line += " directory entries (max 64) and ";
    line += std::to_string(kilobytes);
    line += " kB of data blocks (max 178 kB).\n";
    return line;
}

std::string DoesNotFitHint(int entries, int kilobytes) {
    return "hint: the files need " + std::to_string(entries) + " directory entries and " +
           std::to_string(kilobytes) +
           " kB; the disk has 64 and 178 kB. Use fewer or shorter sounds, or make two disks.\n";
}

std::string WouldReplace(std::string_view image, std::string_view sound) {
    std::string line = "The disk image '";
    line += image;
    line += "' would replace the sound file '";
    line += sound;
    line += "'!\n";
    return line;
}

namespace {

std::string Cannot(std::string_view action, std::string_view name, std::string_view reason) {
    std::string line = "cpcdigi: cannot ";
    line += action;
    line += " '";
    line += name;
    line += "': ";
    line += reason;
    line += '\n';
    return line;
}

}  // namespace

std::string CannotRead(std::string_view name, std::string_view reason) {
    return Cannot("read", name, reason);
}

std::string CannotWrite(std::string_view name, std::string_view reason) {
    return Cannot("write", name, reason);
}

std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace cpcdigi::test
