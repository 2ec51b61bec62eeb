// log_writer <folder> <tag> <count>: appends <count> numbered lines to startup.log in <folder>.
#include <string>

#include "recording_shell.hpp"
#include "startup_diagnostics.hpp"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    shell::testing::RecordingShell app;
    app.data_dir = std::filesystem::path(argv[1]);
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) rovarov::append_startup_log(app, std::string(argv[2]) + " " + std::to_string(i));
}
