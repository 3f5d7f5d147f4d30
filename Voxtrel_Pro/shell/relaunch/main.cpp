// relaunch <pid>: ends the application and starts it again; see Relaunch.h.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Relaunch.h"

int main(int argc, char** argv) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::cerr << "relaunch: cannot find its own location\n";
        return 1;
    }
    relaunch::Options options;
    options.bundlePath = relaunch::bundleOfProgram(self);
    return relaunch::run(std::vector<std::string>(argv + 1, argv + argc), options, std::cerr);
}
