#pragma once
// The generator: every data file the client loads (kv6/, png/, png/ui/, wav/,
// fonts/), made from code with fixed seeds so that two runs write the same bytes.

#include <cstdint>
#include <string>
#include <vector>

struct AssetgenOptions {
    std::string out_dir;       // the run directory; the data folders are made inside it
    std::string font_fixedsys; // TrueType file copied to fonts/Fixedsys.ttf
    std::string font_terminal; // TrueType file copied to fonts/Terminal.ttf
};

// Everything, in the order models, pictures, sounds, fonts. Returns false after
// logging the first failure (a file that could not be written or read).
bool assetgen_run(const AssetgenOptions& options);

// The parts of assetgen_run; each writes its files below out_dir.
bool models_write(const std::string& out_dir);
bool pictures_write(const std::string& out_dir);
bool flags_write(const std::string& out_dir);
bool sounds_write(const std::string& out_dir);
bool fonts_copy(const AssetgenOptions& options);

// The desktop icon, square PNGs in an icon theme's layout:
// icon_dir/<N>x<N>/apps/pitchmoor.png for each size.
inline constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};
bool icons_write(const std::string& icon_dir);

// Files: the folder (and its parents) is created when missing.
bool assetgen_make_dirs(const std::string& path);
bool assetgen_write_file(const std::string& path, const std::vector<uint8_t>& bytes);
