// assetgen OUT_DIR --fixedsys FONT.ttf --terminal FONT.ttf [--icons ICON_DIR]
// Writes kv6/, png/, png/ui/, wav/ and fonts/ into OUT_DIR, and the desktop
// icon's sizes into ICON_DIR (<N>x<N>/apps/pitchmoor.png).

#include "assetgen.h"

#include "base/log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
const char* const USAGE = "usage: assetgen OUT_DIR --fixedsys FONT.ttf --terminal FONT.ttf [--icons ICON_DIR]\n";
}

int main(int argc, char** argv) {
    AssetgenOptions options;
    std::string icon_dir;
    // An option with no value after it fails the i + 1 test and then the '-' test, so it ends in
    // the usage text and not as OUT_DIR. A second plain argument ends there too, while a repeated
    // option simply replaces the earlier value.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--fixedsys") == 0 && i + 1 < argc) {
            options.font_fixedsys = argv[++i];
        } else if (std::strcmp(argv[i], "--terminal") == 0 && i + 1 < argc) {
            options.font_terminal = argv[++i];
        } else if (std::strcmp(argv[i], "--icons") == 0 && i + 1 < argc) {
            icon_dir = argv[++i];
        } else if (argv[i][0] != '-' && options.out_dir.empty()) {
            options.out_dir = argv[i];
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (options.out_dir.empty() || options.font_fixedsys.empty() || options.font_terminal.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!assetgen_run(options)) {
        log_error("assetgen: failed, data files in '%s' are incomplete", options.out_dir.c_str());
        return 1;
    }
    // Icons are optional and come last, so a failed data run returns before touching ICON_DIR.
    // Exit code 2 means a bad command line, 1 a failed write.
    if (!icon_dir.empty() && !icons_write(icon_dir)) {
        log_error("assetgen: failed, icons in '%s' are incomplete", icon_dir.c_str());
        return 1;
    }
    return 0;
}
