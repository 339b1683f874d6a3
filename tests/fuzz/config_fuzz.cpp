// Arbitrary bytes as config.ini: parsing must not crash, the stored settings
// must stay within their rules, and the rewritten file must read back to the
// same settings (the sensitivity to the six decimals it is written with).
#include "core/config.h"
#include "core/keys.h"
#include "base/log.h"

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
char scratch[4096];

const char* scratch_path() {
    if (!scratch[0]) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(scratch, sizeof scratch, "%s/pm_config_fuzz_%d.ini", tmp && tmp[0] ? tmp : "/tmp",
                      static_cast<int>(getpid()));
        std::atexit([] { std::remove(scratch); });
    }
    return scratch;
}

void fresh_state() {
    config_defaults(settings);
    keys_register_all();
    list_reset(config_entries);
}

// Every field but mouse_sensitivity, which the file holds with six decimals.
bool same_settings_but_sensitivity(const Settings& a, const Settings& b) {
    Settings x = a, y = b;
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

    // Round trip through the rewritten file.
    config_path = scratch_path();
    std::remove(config_path);
    check(config_save(), "config.ini could not be written");
    Settings first = settings;
    std::vector<ConfigEntry> first_entries(config_entries.elements,
                                           config_entries.elements + list_size(config_entries));
    std::vector<int> first_keys;
    for (int i = 0; i < list_size(key_bindings); i++) first_keys.push_back(list_get(key_bindings, i)->key);
    fresh_state();
    config_reload();
    check(same_settings_but_sensitivity(first, settings), "rewritten file reads back other settings");
    // Every entry reads back as it was: the file keeps what it was given.
    check(list_size(config_entries) == static_cast<int>(first_entries.size()), "rewritten file has other entries");
    for (int i = 0; i < list_size(config_entries); i++) {
        const ConfigEntry* entry = list_get(config_entries, i);
        const ConfigEntry& was = first_entries[static_cast<size_t>(i)];
        bool same = std::strcmp(entry->section, was.section) == 0 && std::strcmp(entry->key, was.key) == 0 &&
                    std::strcmp(entry->value, was.value) == 0;
        if (!same)
            std::fprintf(stderr, "config fuzz: [%s] %s = [%s] read back as [%s] %s = [%s]\n", was.section, was.key,
                         was.value, entry->section, entry->key, entry->value);
        check(same, "rewritten file reads back another entry");
    }
    for (int i = 0; i < list_size(key_bindings); i++)
        check(list_get(key_bindings, i)->key == first_keys[static_cast<size_t>(i)],
              "rewritten file reads back other key bindings");

    // The sensitivity is written with six decimals (a number too long for an
    // entry in nine significant digits) and reads back as the number written.
    char expected[64];
    int length = std::snprintf(expected, sizeof expected, "%0.6f", static_cast<double>(first.mouse_sensitivity));
    if (length > 31) std::snprintf(expected, sizeof expected, "%.9g", static_cast<double>(first.mouse_sensitivity));
    const ConfigEntry* read = nullptr;
    for (int i = 0; i < list_size(config_entries); i++) {
        const ConfigEntry* entry = list_get(config_entries, i);
        if (std::strcmp(entry->section, "client") == 0 && std::strcmp(entry->key, "mouse_sensitivity") == 0)
            read = entry;
    }
    check(read != nullptr, "mouse_sensitivity not written");
    if (std::strcmp(read->value, expected) != 0)
        std::fprintf(stderr, "config fuzz: sensitivity [%s], expected [%s]\n", read->value, expected);
    check(std::strcmp(read->value, expected) == 0, "mouse_sensitivity not written in its format");
    float back = std::strtof(read->value, nullptr);
    check(std::memcmp(&back, &settings.mouse_sensitivity, sizeof back) == 0 ||
              (std::isnan(back) && std::isnan(settings.mouse_sensitivity)),
          "mouse_sensitivity does not read back as written");
    config_path = "config.ini";
    return 0;
}
