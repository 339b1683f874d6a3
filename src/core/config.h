#pragma once
// The settings record, "config.ini" reading and rewriting, and the table of
// editable settings used by the settings menu. Main thread only.

#include "base/list.h"

#include <cstdint>

struct Settings {
    char name[16];
    int ambient_occlusion;
    float render_distance; // fixed, not in the file
    int xres;
    int yres;
    int multisamples;
    int fullscreen; // stored inverted in the file as "windowed"
    int greedy_meshing;
    int vsync; // 0 no pacing, 1 display sync, above 1 frame limit
    float mouse_sensitivity;
    int show_news;
    int show_fps;
    int volume; // 0..10, key "vol"
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    float camera_fov;
    int hold_down_sights;
    int chat_shadow;
    int record_demos; // record every game joined into demos/
    // Web and discovery addresses ("[client]" keys server_list_url, version_url,
    // news_url, download_url, lan_address). Defaults point at loopback.
    // Sized like ConfigEntry.value so a long address survives a save.
    char server_list_url[256];
    char version_url[256];
    char news_url[256];
    char download_url[256];
    char lan_address[256];
};

extern Settings settings;     // live values read by every module
extern Settings settings_tmp; // the copy the settings menu edits

// Fills `s` with the program's defaults.
void config_defaults(Settings& s);

// Texts are cut to 31 characters, except the values of the address keys
// (config_value_limit), which hold up to 255.
struct ConfigEntry {
    char section[32];
    char key[32];
    char value[256];
};

// Why a text value would not read back from the file as written (the parser
// trims blanks at both ends, takes a blank followed by ';' as the start of a
// comment and ends a value at a line break), or null when it reads back
// exactly. The settings menu refuses such text with this reason shown rather
// than saving it.
const char* config_text_problem(const char* text);

// Longest value kept for a key: 255 for the web and discovery addresses, else 31.
int config_value_limit(const char* key);

enum SettingType { SETTING_STRING = 0, SETTING_INT = 1, SETTING_FLOAT = 2 };

struct SettingEntry {
    void* value; // field of settings_tmp
    int type;
    int min;
    int max; // string: maximum length; 2147483647 when unlimited
    char name[32];
    char help[32];
    int defaults[8];
    int defaults_count;
    void (*label)(char* buffer, int size, int value, int index);
};

extern List<ConfigEntry> config_entries;
extern List<SettingEntry> config_settings;

// Name of the file read and written; "config.ini" in the working directory.
// Tests point it elsewhere.
extern const char* config_path;

// Registers and sorts the key bindings, removes the hidden copies a save
// killed half way left beside the file (older than a minute), reads the file
// (a missing file is fatal) and rebuilds the settings table.
void config_reload();
// Parses text as the configuration file would be (used by config_reload and tests).
void config_parse(const char* text);
int config_file_handler(void* user, const char* section, const char* key, const char* value);
// Rewrites the file from the live settings and key bindings. False (errno
// says why) when the file could not be written; the old file is then intact.
bool config_save();
// Sets the value of a key: the first entry of the key in any section and every
// entry of it in `section` take it; a new entry is appended to `section` when
// the key is not there yet.
void config_set_entry(const char* section, const char* key, const char* value);

void config_label_resolution(char* buffer, int size, int value, int index);
void config_label_vsync(char* buffer, int size, int value, int index);
void config_label_msaa(char* buffer, int size, int value, int index);

// Called by config_save before writing, so models rebuild with new settings.
// Set by app (the model module's kv6_release_all); may stay empty.
extern void (*config_on_save)();
// Told of every "vol" read from the file, clamped to 0..10, so the listener
// gain follows it. Set by app (the sound module's volume); may stay empty.
extern void (*config_on_volume)(int volume);
