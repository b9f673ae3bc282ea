#include <iostream>
#include <string>
#include <vector>

#include "app/file_system.hpp"
#include "app/preview.hpp"

int main(int argc, char** argv) {
    cpcdigi::app::fs::RemoveMarkedFilesWhenInterrupted();
    const std::vector<std::string> args(argv, argv + argc);
    return cpcdigi::app::RunPreview(args, std::cout, std::cerr);
}
