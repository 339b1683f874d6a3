// The server's configuration file: any bytes, read as the file. Nothing may
// crash; a file that is read is one whose settings pass the checks.
#include "server/config_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "pm-config-fuzz-XXXXXX").string();
        int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        close(fd);
        return name;
    }();
    static const bool removed_at_exit = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)removed_at_exit;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ServerOptions options;
    std::string error;
    if (config_file_load(path, &options, &error)) {
        if (!server_options_check(options, &error) || options.max_players < 1 || options.max_players > 32) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
