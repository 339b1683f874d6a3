#include "core/config.h"

#include "base/file.h"
#include "core/keys.h"
#include "base/log.h"

#include <ini.h>

#include <climits>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

Settings settings;
Settings settings_tmp;
List<ConfigEntry> config_entries;
List<SettingEntry> config_settings;
const char* config_path = "config.ini";
void (*config_on_save)() = nullptr;
void (*config_on_volume)(int volume) = nullptr;

void config_defaults(Settings& s) {
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.name, "DEV_CLIENT");
    s.ambient_occlusion = 0;
    s.render_distance = 128.0f;
    s.xres = 800;
    s.yres = 600;
    s.multisamples = 0;
    s.fullscreen = 0;
    s.greedy_meshing = 0;
    s.vsync = 0;
    // Mouse look turns sensitivity / 5 x 0.002 radians per pixel: 5 is 0.002 rad per pixel.
    s.mouse_sensitivity = 5.0f;
    s.show_news = 1;
    s.record_demos = 1;
    s.show_fps = 0;
    s.volume = 10;
    s.voxlap_models = 0;
    s.force_displaylist = 0;
    s.inverty = 0;
    s.smooth_fog = 0;
    s.camera_fov = 70.0f;
    s.hold_down_sights = 0;
    s.chat_shadow = 0;
    // A fresh install talks to nothing beyond this machine until its user says so.
    std::strcpy(s.server_list_url, "http://127.0.0.1:32886/serverlist.json");
    std::strcpy(s.version_url, "http://127.0.0.1:32886/pm/version/");
    std::strcpy(s.news_url, "http://127.0.0.1:32886/pm/news/");
    std::strcpy(s.download_url, "http://127.0.0.1:32886/download");
    std::strcpy(s.lan_address, "127.0.0.1");
}

namespace {

constexpr int CONFIG_TEXT_LIMIT = 31;
constexpr int CONFIG_KEY_COLUMNS = 31;
// Line buffer of the parser including CR, LF and NUL.
constexpr int CONFIG_MAX_LINE = 300;
// A save's hidden copy older than this was left by one that was killed; a
// younger one may be another program's save under way.
constexpr int CONFIG_STALE_TEMP_SECONDS = 60;

const char* const ADDRESS_KEYS[] = {"server_list_url", "version_url", "news_url", "download_url", "lan_address"};

// Copies at most `limit` bytes of src and terminates; dst holds limit + 1 bytes.
// Blanks left at the end by the cut are dropped: the parser trims them, so
// they would not survive a rewrite and would change what the entry means.
void copy_cut(char* dst, const char* src, size_t limit) {
    if (!src) src = "";
    size_t n = strnlen(src, limit);
    if (src[n] != 0)
        while (n > 0 && std::isspace(static_cast<unsigned char>(src[n - 1]))) n--;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Text settings are cleared first, so no stale bytes follow the terminator.
void store_text(char* field, size_t size, const char* value) {
    std::memset(field, 0, size);
    copy_cut(field, value, size - 1);
}

// atoi without its undefined behaviour on overflow: out-of-range values saturate.
int parse_int(const char* text, int base) {
    long v = std::strtol(text, nullptr, base);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// atof into a float; strtof keeps out-of-range values defined (infinity).
float parse_float(const char* text) {
    return std::strtof(text, nullptr);
}

enum ClientKeyKind { KIND_INT, KIND_FLOAT, KIND_TEXT };

struct ClientKey {
    const char* key;
    int kind;
    size_t offset; // within Settings
    size_t size;   // bytes of a text field
};

#define CLIENT_INT(key, field) {key, KIND_INT, offsetof(Settings, field), 0}
#define CLIENT_FLOAT(key, field) {key, KIND_FLOAT, offsetof(Settings, field), 0}
#define CLIENT_TEXT(key, field) {key, KIND_TEXT, offsetof(Settings, field), sizeof(Settings::field)}

// Keys read plainly; name, windowed, vol and camera_fov have their own rules.
const ClientKey CLIENT_KEYS[] = {
    CLIENT_INT("xres", xres),
    CLIENT_INT("yres", yres),
    CLIENT_INT("multisamples", multisamples),
    CLIENT_INT("greedy_meshing", greedy_meshing),
    CLIENT_INT("vsync", vsync),
    CLIENT_FLOAT("mouse_sensitivity", mouse_sensitivity),
    CLIENT_INT("show_news", show_news),
    CLIENT_INT("show_fps", show_fps),
    CLIENT_INT("voxlap_models", voxlap_models),
    CLIENT_INT("force_displaylist", force_displaylist),
    CLIENT_INT("inverty", inverty),
    CLIENT_INT("smooth_fog", smooth_fog),
    CLIENT_INT("ambient_occlusion", ambient_occlusion),
    CLIENT_INT("hold_down_sights", hold_down_sights),
    CLIENT_INT("chat_shadow", chat_shadow),
    CLIENT_INT("record_demos", record_demos),
    CLIENT_TEXT("server_list_url", server_list_url),
    CLIENT_TEXT("version_url", version_url),
    CLIENT_TEXT("news_url", news_url),
    CLIENT_TEXT("download_url", download_url),
    CLIENT_TEXT("lan_address", lan_address),
};

#undef CLIENT_INT
#undef CLIENT_FLOAT
#undef CLIENT_TEXT

void config_read_client(const char* key, const char* value) {
    char* base = reinterpret_cast<char*>(&settings);
    if (std::strcmp(key, "name") == 0) {
        store_text(settings.name, sizeof settings.name, value);
    } else if (std::strcmp(key, "windowed") == 0) {
        settings.fullscreen = !parse_int(value, 10);
    } else if (std::strcmp(key, "vol") == 0) {
        int vol = parse_int(value, 10);
        settings.volume = vol < 0 ? 0 : (vol > 10 ? 10 : vol);
        if (config_on_volume) config_on_volume(settings.volume);
    } else if (std::strcmp(key, "camera_fov") == 0) {
        float fov = parse_float(value);
        if (std::isnan(fov)) fov = 70.0f; // a NaN would survive both clamps
        if (fov > 100.0f) fov = 100.0f;
        if (fov < 70.0f) fov = 70.0f;
        settings.camera_fov = fov;
    } else {
        for (const ClientKey& entry : CLIENT_KEYS) {
            if (std::strcmp(key, entry.key) != 0) continue;
            char* field = base + entry.offset;
            if (entry.kind == KIND_INT) {
                int v = parse_int(value, 10);
                std::memcpy(field, &v, sizeof v);
            } else if (entry.kind == KIND_FLOAT) {
                float v = parse_float(value);
                // "nan" and "inf" parse, and would turn every use into NaN
                // (the view spins away): read them as text that is no number.
                if (!std::isfinite(v)) v = 0.0f;
                std::memcpy(field, &v, sizeof v);
            } else {
                store_text(field, entry.size, value);
            }
            return;
        }
    }
}

void config_read_control(const char* key, const char* value) {
    for (int i = 0; i < list_size(key_bindings); i++) {
        KeyBinding* binding = list_get(key_bindings, i);
        if (binding->name[0] == 0 || std::strcmp(binding->name, key) != 0) continue;
        log_debug("found override for %s, from %i to %i", binding->name, binding->key, parse_int(value, 10));
        binding->key = parse_int(value, 0);
        return;
    }
}

enum TextProblem { TEXT_OK, TEXT_LEADING_BLANK, TEXT_TRAILING_BLANK, TEXT_LINE_BREAK, TEXT_BLANK_BEFORE_SEMICOLON };

// What the parser would change in a value written after "key = ": it trims
// blanks, ends the line at a line break and takes a blank and ';' as the start
// of a comment.
TextProblem text_problem(const char* text) {
    if (!text || !text[0]) return TEXT_OK;
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t length = std::strlen(text);
    if (blank(text[0])) return TEXT_LEADING_BLANK;
    if (blank(text[length - 1])) return TEXT_TRAILING_BLANK;
    TextProblem found = TEXT_OK;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\n') return TEXT_LINE_BREAK;
        if (text[i] == ';' && i > 0 && blank(text[i - 1])) found = TEXT_BLANK_BEFORE_SEMICOLON;
    }
    return found;
}

bool config_rewrite() {
    std::string out;
    out.reserve(static_cast<size_t>(list_size(config_entries)) * 48);
    const char* last_section = "";
    char line[CONFIG_KEY_COLUMNS + sizeof(ConfigEntry::value) + 64];
    for (int i = 0; i < list_size(config_entries); i++) {
        const ConfigEntry* entry = list_get(config_entries, i);
        if (std::strcmp(entry->section, last_section) != 0) {
            std::snprintf(line, sizeof line, "\r\n[%s]\r\n", entry->section);
            out += line;
            last_section = entry->section;
        }
        // After "= " a leading ';' would start a comment; right after '=' it is
        // part of the value.
        const char* separator = entry->value[0] == ';' ? "=" : "= ";
        std::snprintf(line, sizeof line, "%-*s%s%s\r\n", CONFIG_KEY_COLUMNS, entry->key, separator, entry->value);
        out += line;
    }
    // Writing a temporary file and renaming it keeps the old file whole when
    // the write fails half-way; the caller tells the user.
    return file_write_atomic(config_path, out.data(), out.size());
}

void setting_add(void* value, int type, int min, int max, const char* name, const char* help,
                 std::initializer_list<int> presets, void (*label)(char*, int, int, int)) {
    SettingEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.value = value;
    entry.type = type;
    entry.min = min;
    entry.max = max;
    copy_cut(entry.name, name, sizeof entry.name - 1);
    copy_cut(entry.help, help, sizeof entry.help - 1);
    for (int preset : presets) {
        if (entry.defaults_count == 8) break;
        entry.defaults[entry.defaults_count++] = preset;
    }
    entry.label = label;
    list_add(config_settings, entry);
}

void config_build_settings() {
    list_reset(config_settings);
    Settings& s = settings_tmp;
    const int U = INT_MAX;
    setting_add(s.name, SETTING_STRING, 0, 15, "Name", "Ingame player name", {}, nullptr);
    setting_add(&s.mouse_sensitivity, SETTING_FLOAT, 0, U, "Mouse sensitivity", "", {}, nullptr);
    setting_add(&s.camera_fov, SETTING_FLOAT, 70, 100, "Camera FOV", "Field of View in degrees", {}, nullptr);
    setting_add(&s.volume, SETTING_INT, 0, 10, "Volume", "", {}, nullptr);
    setting_add(&s.xres, SETTING_INT, 0, U, "Game width", "Default: 800", {640, 800, 854, 1024, 1280, 1920, 3840},
                config_label_resolution);
    setting_add(&s.yres, SETTING_INT, 0, U, "Game height", "Default: 600", {480, 600, 720, 768, 1024, 1080, 2160},
                config_label_resolution);
    setting_add(&s.vsync, SETTING_INT, 0, U, "V-Sync", "Limits your game's fps", {0, 1, 60, 120, 144, 240},
                config_label_vsync);
    setting_add(&s.fullscreen, SETTING_INT, 0, 1, "Fullscreen", "", {}, nullptr);
    setting_add(&s.multisamples, SETTING_INT, 0, 16, "Multisamples", "Smooth out block edges", {0, 2, 4, 8, 16},
                config_label_msaa);
    setting_add(&s.chat_shadow, SETTING_INT, 0, 1, "Chat shadow", "Dark chat background", {}, nullptr);
    setting_add(&s.voxlap_models, SETTING_INT, 0, 1, "Voxlap models", "Render models like in voxlap", {}, nullptr);
    setting_add(&s.hold_down_sights, SETTING_INT, 0, 1, "Hold down sights", "Only aim while pressing RMB", {},
                nullptr);
    setting_add(&s.greedy_meshing, SETTING_INT, 0, 1, "Greedy meshing", "Join similar mesh faces", {}, nullptr);
    setting_add(&s.force_displaylist, SETTING_INT, 0, 1, "Force Displaylist", "Enable this on buggy drivers", {},
                nullptr);
    setting_add(&s.smooth_fog, SETTING_INT, 0, 1, "Smooth fog", "Enable this on buggy drivers", {}, nullptr);
    setting_add(&s.ambient_occlusion, SETTING_INT, 0, 1, "Ambient occlusion", "(won't work with greedy mesh)", {},
                nullptr);
    setting_add(&s.show_fps, SETTING_INT, 0, 1, "Show fps", "Show current fps and ping ingame", {}, nullptr);
    setting_add(&s.inverty, SETTING_INT, 0, 1, "Invert y", "Invert vertical mouse movement", {}, nullptr);
    setting_add(&s.show_news, SETTING_INT, 0, 1, "Show news", "Show news on server list", {}, nullptr);
}

} // namespace

const char* config_text_problem(const char* text) {
    switch (text_problem(text)) {
    case TEXT_LEADING_BLANK: return "it must not start with a blank";
    case TEXT_TRAILING_BLANK: return "it must not end with a blank";
    case TEXT_LINE_BREAK: return "it must not hold a line break";
    case TEXT_BLANK_BEFORE_SEMICOLON: return "a blank must not come before ';'";
    default: return nullptr;
    }
}

int config_value_limit(const char* key) {
    if (key)
        for (const char* address : ADDRESS_KEYS)
            if (std::strcmp(key, address) == 0) return static_cast<int>(sizeof(ConfigEntry::value)) - 1;
    return CONFIG_TEXT_LIMIT;
}

int config_file_handler(void*, const char* section, const char* key, const char* value) {
    if (!section) section = "";
    if (!key) key = "";
    if (!value) value = "";

    ConfigEntry entry{};
    copy_cut(entry.section, section, CONFIG_TEXT_LIMIT);
    copy_cut(entry.key, key, CONFIG_TEXT_LIMIT);
    // A line without a key ("= x") means nothing, and rewritten as blanks it
    // would continue the key above it.
    if (entry.key[0] == 0) return 1;
    // The parser leaves a blank and ';' in a continuation line; they start a
    // comment there too, as on every other line (and the value could not be
    // written back otherwise).
    std::string_view text(value);
    for (size_t i = 1; i < text.size(); i++)
        if (text[i] == ';' && std::isspace(static_cast<unsigned char>(text[i - 1]))) {
            text = text.substr(0, i);
            break;
        }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string kept(text);
    copy_cut(entry.value, kept.c_str(), static_cast<size_t>(config_value_limit(entry.key)));
    list_add(config_entries, entry);

    // Read the texts as stored, so an over-long text means the same now as
    // after the file has been rewritten from the entries.
    if (std::strcmp(entry.section, "client") == 0)
        config_read_client(entry.key, entry.value);
    else if (std::strcmp(entry.section, "controls") == 0)
        config_read_control(entry.key, entry.value);
    // A malformed line never stops the parse.
    return 1;
}

void config_parse(const char* text) {
    if (!text) return;
    // Room for the longest line config_save writes (a 31-column key, "= " and
    // a 255-character address); longer lines are still split by the parser.
    ini_max_line = CONFIG_MAX_LINE;
    ini_parse_string(text, config_file_handler, nullptr);
}

void config_reload() {
    keys_register_all();
    list_reset(config_entries);
    // A save killed half way leaves its hidden copy behind.
    if (int removed = file_remove_stale_temps(config_path, CONFIG_STALE_TEMP_SECONDS))
        log_info("Removed %i unfinished copies of %s", removed, config_path);
    FileBuffer file = file_load(config_path);
    config_parse(file.c_str());
    config_build_settings();
}

void config_set_entry(const char* section, const char* key, const char* value) {
    ConfigEntry fresh{};
    copy_cut(fresh.section, section, CONFIG_TEXT_LIMIT);
    copy_cut(fresh.key, key, CONFIG_TEXT_LIMIT);
    copy_cut(fresh.value, value, static_cast<size_t>(config_value_limit(fresh.key)));
    // The first entry of the key, whatever its section, takes the value; so
    // does every entry of the key in the section itself, since the reader
    // takes the last one there: a key the file holds twice, or in another
    // section first, must not keep the old value.
    bool first = true, in_section = false;
    for (int i = 0; i < list_size(config_entries); i++) {
        ConfigEntry* entry = list_get(config_entries, i);
        if (std::strcmp(entry->key, fresh.key) != 0) continue;
        bool same_section = std::strcmp(entry->section, fresh.section) == 0;
        if (first || same_section) std::memcpy(entry->value, fresh.value, sizeof entry->value);
        first = false;
        in_section = in_section || same_section;
    }
    if (!in_section) list_add(config_entries, fresh);
}

bool config_save() {
    if (config_on_save) config_on_save();

    const Settings& s = settings;
    char text[64];
    auto put_int = [&](const char* key, int value) {
        std::snprintf(text, sizeof text, "%i", value);
        config_set_entry("client", key, text);
    };
    auto put_float = [&](const char* key, float value) {
        int length = std::snprintf(text, sizeof text, "%0.6f", static_cast<double>(value));
        // A huge value would not fit the entry and be cut into another number.
        if (length > CONFIG_TEXT_LIMIT) std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        config_set_entry("client", key, text);
    };

    config_set_entry("client", "name", s.name);
    put_int("xres", s.xres);
    put_int("yres", s.yres);
    put_int("windowed", !s.fullscreen);
    put_int("multisamples", s.multisamples);
    put_int("greedy_meshing", s.greedy_meshing);
    put_int("vsync", s.vsync);
    put_float("mouse_sensitivity", s.mouse_sensitivity);
    put_int("show_news", s.show_news);
    put_int("vol", s.volume);
    put_int("show_fps", s.show_fps);
    put_int("voxlap_models", s.voxlap_models);
    put_int("force_displaylist", s.force_displaylist);
    put_int("inverty", s.inverty);
    put_int("smooth_fog", s.smooth_fog);
    put_int("ambient_occlusion", s.ambient_occlusion);
    put_float("camera_fov", s.camera_fov);
    put_int("hold_down_sights", s.hold_down_sights);
    put_int("chat_shadow", s.chat_shadow);
    put_int("record_demos", s.record_demos);
    config_set_entry("client", "server_list_url", s.server_list_url);
    config_set_entry("client", "version_url", s.version_url);
    config_set_entry("client", "news_url", s.news_url);
    config_set_entry("client", "download_url", s.download_url);
    config_set_entry("client", "lan_address", s.lan_address);

    for (int i = 0; i < list_size(key_bindings); i++) {
        const KeyBinding* binding = list_get(key_bindings, i);
        if (binding->name[0] == 0) continue;
        std::snprintf(text, sizeof text, "%i", binding->key);
        config_set_entry("controls", binding->name, text);
    }

    // Nothing should reach here that the file cannot hold (the menu refuses
    // such text), but if it does, it is not lost without a word.
    const std::pair<const char*, const char*> texts[] = {
        {"name", s.name},         {"server_list_url", s.server_list_url}, {"version_url", s.version_url},
        {"news_url", s.news_url}, {"download_url", s.download_url},       {"lan_address", s.lan_address}};
    for (const auto& [key, text] : texts)
        if (const char* problem = config_text_problem(text))
            log_warn("The setting %s ('%s') will not read back as written: %s", key, text, problem);

    return config_rewrite();
}

void config_label_resolution(char* buffer, int size, int value, int) {
    if (!buffer || size <= 0) return;
    if (value == 800 || value == 600)
        std::snprintf(buffer, static_cast<size_t>(size), "default: %ipx", value);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "%ipx", value);
}

void config_label_vsync(char* buffer, int size, int value, int) {
    if (!buffer || size <= 0) return;
    if (value == 0)
        std::snprintf(buffer, static_cast<size_t>(size), "disabled");
    else if (value == 1)
        std::snprintf(buffer, static_cast<size_t>(size), "enabled");
    else
        std::snprintf(buffer, static_cast<size_t>(size), "max %i fps", value);
}

void config_label_msaa(char* buffer, int size, int value, int index) {
    if (!buffer || size <= 0) return;
    if (index == 0)
        std::snprintf(buffer, static_cast<size_t>(size), "No MSAA");
    else
        std::snprintf(buffer, static_cast<size_t>(size), "%ix MSAA", value);
}
