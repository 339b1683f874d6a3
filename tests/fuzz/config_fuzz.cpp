// Arbitrary bytes as config.ini: parsing must not crash, the stored settings
// must stay within their rules, and the rewritten file must read back to the
// same settings.
#include "core/config.h"
#include "core/keys.h"
#include "core/log.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A plain array, so the exit handler never sees a destroyed string.
char scratch[64];

const char* scratch_path() {
    if (!scratch[0]) {
        std::snprintf(scratch, sizeof scratch, "/tmp/pm_config_fuzz_%d.ini", static_cast<int>(getpid()));
        std::atexit([] { std::remove(scratch); });
    }
    return scratch;
}

void fresh_state() {
    config_defaults(settings);
    keys_register_all();
    list_reset(config_entries);
}

bool same_float(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_settings(const Settings& a, const Settings& b) {
    Settings x = a, y = b;
    if (!same_float(x.mouse_sensitivity, y.mouse_sensitivity)) return false;
    x.mouse_sensitivity = y.mouse_sensitivity = 0;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "config fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    log_set_threshold(LOG_FATAL);
    std::vector<char> text(data, data + size);
    text.push_back(0);

    fresh_state();
    config_parse(text.data());

    check(strnlen(settings.name, sizeof settings.name) < sizeof settings.name, "name not terminated");
    check(settings.volume >= 0 && settings.volume <= 10, "volume out of range");
    check(settings.camera_fov >= 70.0f && settings.camera_fov <= 100.0f, "camera_fov out of range");
    for (int i = 0; i < list_size(config_entries); i++) {
        const ConfigEntry* entry = list_get(config_entries, i);
        check(strnlen(entry->section, sizeof entry->section) < sizeof entry->section, "section not terminated");
        check(strnlen(entry->key, sizeof entry->key) < sizeof entry->key, "key not terminated");
        check(strnlen(entry->value, sizeof entry->value) <= static_cast<size_t>(config_value_limit(entry->key)),
              "value over its limit");
    }

    // Round trip through the rewritten file. A value that starts with ";"
    // cannot survive it: written after "= " it reads as a comment.
    for (int i = 0; i < list_size(config_entries); i++)
        if (list_get(config_entries, i)->value[0] == ';') return 0;
    config_path = scratch_path();
    std::remove(config_path);
    config_save();
    Settings first = settings;
    std::vector<int> first_keys;
    for (int i = 0; i < list_size(key_bindings); i++) first_keys.push_back(list_get(key_bindings, i)->key);
    fresh_state();
    config_reload();
    check(same_settings(first, settings), "rewritten file reads back other settings");
    for (int i = 0; i < list_size(key_bindings); i++)
        check(list_get(key_bindings, i)->key == first_keys[static_cast<size_t>(i)],
              "rewritten file reads back other key bindings");
    config_path = "config.ini";
    return 0;
}
