/*
 * Checks how config.ini is read into the global settings and key bindings, and how saving writes
 * them back. Most tests load a text through the scratch file or parse it straight from memory,
 * then look at settings, key_bindings and config_entries, the list of pairs that lets unknown keys
 * and the layout survive a save. Several save and reload again to show that the rewritten file
 * gives the same settings and no longer changes. All of this is global state, so the defaults are
 * put back before each fresh read.
 */
#include "core/config.h"
#include "base/file.h"
#include "core/keys.h"

#include "unit/core/config_file_fixture.h"
#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using core_test::read_file;
using core_test::TempDir;
using core_test::write_file;

// One rewritten line: the key padded to 31 columns, "= ", the value, CRLF.
std::string line(const std::string& key, const std::string& value) {
    std::string padded = key;
    // A key of 31 characters or more gets no padding and is not cut here. For example xres gets 27
    // blanks, so the equals sign always stands in the same column for shorter keys.
    if (padded.size() < 31) padded.append(31 - padded.size(), ' ');
    return padded + "= " + value + "\r\n";
}

// The named bindings in table order (groups, then display texts, bytewise).
const std::vector<std::pair<std::string, int>> SORTED_CONTROLS = {
    {"cube_color_down", 264}, {"cube_color_left", 263}, {"cube_color_right", 262}, {"cube_color_up", 265},
    {"cube_color_sample", 69}, {"chat_global", 84},     {"chat_command", 47},      {"fullscreen", 300},
    {"hide_hud", 295},         {"quit_game", 256},      {"record_demo", 299},      {"save_map", 298},
    {"screenshot", 294},
    {"change_team", 44},       {"volume_down", 333},    {"volume_up", 334},        {"view_map", 77},
    {"network_stats", 301},    {"view_score", 258},     {"move_backward", 83},     {"crouch", 341},
    {"move_forward", 87},      {"jump", 32},            {"move_left", 65},         {"move_right", 68},
    {"sneak", 86},             {"sprint", 340},         {"change_weapon", 46},     {"last_tool", 81},
    {"reload", 82},            {"tool_block", 50},      {"tool_grenade", 52},      {"tool_gun", 51},
    {"tool_spade", 49},        {"demo_back_30", 264},   {"demo_back_5", 263},      {"demo_camera", 67},
    {"demo_faster", 93},       {"demo_forward_30", 265}, {"demo_forward_5", 262},  {"demo_next_kill", 75},
    {"demo_next_player", 61},  {"demo_pause", 80},      {"demo_previous_player", 45}, {"demo_slower", 91},
};

// Linear search that returns the first binding with this name, or null when there is none. Most
// callers use the result unchecked, so a misspelt name crashes the test instead of failing it.
// strcmp also needs each binding to have a non-null name, even if it is empty.
const KeyBinding* binding_named(const char* name) {
    for (int i = 0; i < list_size(key_bindings); i++)
        if (std::strcmp(list_get(key_bindings, i)->name, name) == 0) return list_get(key_bindings, i);
    return nullptr;
}

class CoreConfig : public core_test::ConfigFileTest {
protected:
    // Parses one text into fresh state without a file.
    void parse(const std::string& text) {
        // The order matters: the bindings must exist before the text can override their keys, and
        // the entries of an earlier parse must be gone before new ones are added, or the counts
        // checked by the tests would be wrong.
        config_defaults(settings);
        keys_register_all();
        list_reset(config_entries);
        config_parse(text.c_str());
    }
};

TEST_F(CoreConfig, RoundTripKeepsLayoutUnknownKeysAndAppendsMissingOnes) {
    // The text mixes values in range, values to clamp, unknown keys in both sections, a
    // hexadecimal key code and a key without blanks around its equals sign.
    load("[client]\n"
         "name = Alice\n"
         "xres=1024\n"
         "unknown_key = keep me\n"
         "windowed = 0\n"
         "vol = 25\n"
         "camera_fov = 40\n"
         "\n"
         "[controls]\n"
         "move_forward = 0x57\n"
         "jump = 0\n"
         "bogus_control = 5\n");

    EXPECT_STREQ(settings.name, "Alice");
    EXPECT_EQ(settings.xres, 1024);
    // The file stores the opposite of the setting: windowed = 0 means fullscreen.
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_FLOAT_EQ(settings.camera_fov, 70.0f);
    ASSERT_NE(binding_named("move_forward"), nullptr);
    EXPECT_EQ(binding_named("move_forward")->key, 87);
    // An override changes only the key in use. The default stays, as jump shows: its key is 0
    // while its default is still 32.
    EXPECT_EQ(binding_named("move_forward")->default_key, 87);
    EXPECT_EQ(binding_named("jump")->key, 0);
    EXPECT_EQ(binding_named("jump")->default_key, 32);
    // Six client pairs and three controls, with unknown_key and bogus_control counted like the
    // known ones.
    EXPECT_EQ(list_size(config_entries), 9);

    // Only xres is changed by hand, yet other lines change as well: vol and camera_fov are written
    // with their clamped values, and 0x57 comes out as the decimal 87.
    settings.xres = 1280;
    config_save();

    std::string expected = "\r\n[client]\r\n";
    // Spelled out in full and not built with line(), so the column width is checked independently
    // of that helper.
    expected += "name                           = Alice\r\n";
    expected += line("xres", "1280") + line("unknown_key", "keep me") + line("windowed", "0") + line("vol", "10") +
                line("camera_fov", "70.000000");
    expected += "\r\n[controls]\r\n";
    expected += line("move_forward", "87") + line("jump", "0") + line("bogus_control", "5");
    // Client keys the file lacked follow the last section under a second header.
    expected += "\r\n[client]\r\n";
    // These are the defaults, in the order in which the save appends missing keys. The order is
    // part of the expected text, so a new client key has to be added here at its place.
    expected += line("yres", "600") + line("multisamples", "0") + line("greedy_meshing", "0") + line("vsync", "0") +
                line("mouse_sensitivity", "5.000000") + line("show_news", "1") + line("show_fps", "0") +
                line("voxlap_models", "0") + line("force_displaylist", "0") + line("inverty", "0") +
                line("smooth_fog", "0") + line("ambient_occlusion", "0") + line("hold_down_sights", "0") +
                line("chat_shadow", "0") + line("record_demos", "1") + line("server_list_url", "http://127.0.0.1:32886/serverlist.json") +
                line("version_url", "http://127.0.0.1:32886/pm/version/") +
                line("news_url", "http://127.0.0.1:32886/pm/news/") +
                line("download_url", "http://127.0.0.1:32886/download") + line("lan_address", "127.0.0.1");
    expected += "\r\n[controls]\r\n";
    // The two bindings the file already had were written in their old place and must not appear a
    // second time.
    for (const auto& [name, key] : SORTED_CONTROLS)
        if (name != "move_forward" && name != "jump") expected += line(name, std::to_string(key));
    EXPECT_EQ(read_file(path), expected);

    // Reading the rewritten file gives the same settings and the same file again.
    Settings saved = settings;
    config_reload();
    // memcmp covers the whole struct, including the bytes after the end of each text, so those
    // have to be the same after every read as well.
    EXPECT_EQ(std::memcmp(&saved, &settings, sizeof settings), 0);
    config_save();
    EXPECT_EQ(read_file(path), expected);
}

TEST_F(CoreConfig, ShippedDefaultFileMatchesTheProgramDefaultsButForTheChatShadow) {
    // load copies the shipped text into the scratch folder, so the save further down rewrites the
    // copy and not the file in the source tree.
    load(read_file(std::string(PM_SOURCE_DIR) + "/data/config.ini"));
    Settings defaults;
    config_defaults(defaults);
    // The program's own default stays off; the shipped file turns it on, so
    // the chat and kill feed read on sky and grass.
    EXPECT_EQ(defaults.chat_shadow, 0);
    EXPECT_EQ(settings.chat_shadow, 1);
    // Evens out the one intended difference, so that the comparison of the whole struct catches
    // every other one.
    defaults.chat_shadow = 1;
    EXPECT_EQ(std::memcmp(&defaults, &settings, sizeof defaults), 0);
    for (int i = 0; i < list_size(key_bindings); i++) {
        const KeyBinding* b = list_get(key_bindings, i);
        EXPECT_EQ(b->key, b->default_key) << b->name;
    }
    // Every client key and every named binding is in it: saving appends nothing.
    int entries = list_size(config_entries);
    // Saving adds an entry for each key the file lacks, so an unchanged count means that none was
    // missing.
    config_save();
    EXPECT_EQ(list_size(config_entries), entries);
}

TEST_F(CoreConfig, ClientValueRules) {
    // The check runs after the text has been parsed and reads the global settings, which is why it
    // needs no arguments.
    struct Case {
        const char* text;
        std::function<bool()> holds;
    };
    // Numbers out of range are clamped: volume to 0 to 10, the field of view to 70 to 100.
    // Integers are read as far as their digits go, so 12px gives 12 and abc gives 0. A sensitivity
    // that is not finite becomes 0, and that includes 1e39, which is too large for a float. The 20
    // letter name keeps its first 15.
    const Case cases[] = {
        {"vol = 25", [] { return settings.volume == 10; }},
        {"vol = -3", [] { return settings.volume == 0; }},
        {"vol = 7", [] { return settings.volume == 7; }},
        {"camera_fov = 40", [] { return settings.camera_fov == 70.0f; }},
        {"camera_fov = 120", [] { return settings.camera_fov == 100.0f; }},
        {"camera_fov = 85.5", [] { return settings.camera_fov == 85.5f; }},
        {"camera_fov = nan", [] { return settings.camera_fov == 70.0f; }},
        {"windowed = 0", [] { return settings.fullscreen == 1; }},
        {"windowed = 1", [] { return settings.fullscreen == 0; }},
        {"windowed = 5", [] { return settings.fullscreen == 0; }},
        {"xres = abc", [] { return settings.xres == 0; }},
        {"xres = 12px", [] { return settings.xres == 12; }},
        {"xres = 99999999999", [] { return settings.xres == INT_MAX; }},
        {"vsync = 144", [] { return settings.vsync == 144; }},
        {"mouse_sensitivity = 0.5", [] { return settings.mouse_sensitivity == 0.5f; }},
        {"mouse_sensitivity = junk", [] { return settings.mouse_sensitivity == 0.0f; }},
        {"mouse_sensitivity = nan", [] { return settings.mouse_sensitivity == 0.0f; }},
        {"mouse_sensitivity = -inf", [] { return settings.mouse_sensitivity == 0.0f; }},
        {"mouse_sensitivity = 1e39", [] { return settings.mouse_sensitivity == 0.0f; }},
        {"name = ABCDEFGHIJKLMNOPQRST", [] { return std::strcmp(settings.name, "ABCDEFGHIJKLMNO") == 0; }},
        {"Name = x", [] { return std::strcmp(settings.name, "DEV_CLIENT") == 0; }},
        {"lan_address = 127.0.0.2", [] { return std::strcmp(settings.lan_address, "127.0.0.2") == 0; }},
    };
    for (const Case& c : cases) {
        // parse puts the defaults back each time, so no row can pass because of a value left by
        // the row before.
        parse(std::string("[client]\n") + c.text + "\n");
        EXPECT_TRUE(c.holds()) << c.text;
    }
    // Sections and keys are case-sensitive; other sections are ignored.
    parse("[Client]\nxres = 5\n[video]\nyres = 5\n");
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.yres, 600);
    // Both pairs are still kept as entries although no setting took them, so a save would not lose
    // them.
    EXPECT_EQ(list_size(config_entries), 2);
}

TEST_F(CoreConfig, ControlOverridesUseBaseDetection) {
    parse("[controls]\nmove_forward = 0x57\nmove_backward = 010\nmove_left = 70\nunknown = 3\n"
          "[client]\nsneak = 1\n");
    // The prefix picks the base: 0x57 is 87, 010 is octal and gives 8, and plain 70 is decimal.
    EXPECT_EQ(binding_named("move_forward")->key, 87);
    EXPECT_EQ(binding_named("move_backward")->key, 8);
    EXPECT_EQ(binding_named("move_left")->key, 70);
    EXPECT_EQ(binding_named("sneak")->key, 86); // only the controls section binds keys
    // Hidden bindings have no name and cannot be overridden from the file.
    parse("[controls]\n = 1\n");
    int matches[8];
    // If the empty key were matched against bindings without a name, one of them would now be
    // bound to key 1 and be found here.
    EXPECT_EQ(keys_matching(1, matches, 8), 0);
}

TEST_F(CoreConfig, LongAddressesAreKeptWholeOtherTextsCutTo31) {
    // The address contains the characters = : ? and &, two of which also separate keys from
    // values, so the value must run on past them. It is then filled up to exactly 255 characters,
    // the longest an address may be.
    std::string url = "http://127.0.0.1:32886/list?a=b&c=d:";
    url.append(255 - url.size(), 'x');
    ASSERT_EQ(url.size(), 255u);
    std::string long_key(40, 'k');
    // One text for each limit: an address, an unknown value of 50 characters, a key of 40 and a
    // section name of 45.
    load("[client]\nserver_list_url = " + url + "\nunknown_text = " + std::string(50, 'v') + "\n" + long_key +
         " = 1\n[" + std::string(45, 's') + "]\nk = v\n");
    EXPECT_EQ(std::string(settings.server_list_url), url);
    EXPECT_EQ(config_value_limit("server_list_url"), 255);
    EXPECT_EQ(config_value_limit("lan_address"), 255);
    // This is the limit for the stored entry, not for the setting: settings.name itself keeps only
    // 15 characters.
    EXPECT_EQ(config_value_limit("name"), 31);
    ASSERT_EQ(list_size(config_entries), 4);
    EXPECT_EQ(std::string(list_get(config_entries, 0)->value), url);
    EXPECT_EQ(std::string(list_get(config_entries, 1)->value), std::string(31, 'v'));
    EXPECT_EQ(std::string(list_get(config_entries, 2)->key), std::string(31, 'k'));
    EXPECT_EQ(std::string(list_get(config_entries, 3)->section), std::string(31, 's'));

    config_save();
    std::string saved = read_file(path);
    // The saved line must hold the address uncut.
    EXPECT_NE(saved.find(line("server_list_url", url)), std::string::npos);
    // Without this reset the address could still be there from the first load, and the check after
    // the reload would prove nothing.
    config_defaults(settings);
    config_reload();
    EXPECT_EQ(std::string(settings.server_list_url), url);
}

TEST_F(CoreConfig, MalformedFilesNeverCrashAndReachAFixedPoint) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(99);
    std::string garbage;
    // The remainder plus one lies between 1 and 255, so no zero byte can end the garbage early.
    for (int i = 0; i < 4096; i++) garbage.push_back(static_cast<char>(random() % 255 + 1));
    // The length is given because the constructor would otherwise stop at the zero byte. The 33
    // are 9 for the section line, 12 for xres, 1 for the zero and 11 for yres.
    std::string nul_inside("[client]\nxres = 1024\n\0yres = 720\n", 33);

    struct Case {
        std::string text;
        std::function<bool()> holds;
    };
    // Holds when the text changed no setting at all, compared over the whole struct.
    auto defaults = [] {
        Settings d;
        config_defaults(d);
        return std::memcmp(&d, &settings, sizeof d) == 0;
    };
    // Pairs before any section set nothing. An indented line continues the key above and its value
    // replaces the earlier one, so name ends as second. A semicolon starts a comment only after a
    // blank, yet 4;not a comment still reads as 4 because the number ends at the first other
    // character. Reading stops at a zero byte, so yres keeps its default of 600 there.
    const std::vector<Case> cases = {
        {"", defaults},
        {"xres = 1024\nyres = 720\n", defaults},
        {garbage, [] { return true; }},
        {"\xEF\xBB\xBF[client]\nxres = 1024\n", [] { return settings.xres == 1024; }},
        {"[client]\nname = " + std::string(400, 'a') + "\nxres = 1024\n",
         [] { return std::strcmp(settings.name, "aaaaaaaaaaaaaaa") == 0 && settings.xres == 1024; }},
        {"[client]\n; xres = 1\n# yres = 2\nvsync = 60 ; inline\nmultisamples = 4;not a comment\n",
         [] { return settings.xres == 800 && settings.yres == 600 && settings.vsync == 60 && settings.multisamples == 4; }},
        {"[client]\nyres: 720\n", [] { return settings.yres == 720; }},
        {"[client]\nname = first\n  second\n", [] { return std::strcmp(settings.name, "second") == 0; }},
        {"[client\nxres = 1024\n", [] { return settings.xres == 800; }},
        {"[client]\nxres\n=\n[]\n[[]]\n", [] { return settings.xres == 800; }},
        {"[client]\r\nxres = 1024\r\n", [] { return settings.xres == 1024; }},
        {nul_inside, [] { return settings.xres == 1024 && settings.yres == 600; }},
        {"[controls]\nmove_forward = garbage\n", [] { return binding_named("move_forward")->key == 0; }},
        // A pair without a key is dropped: rewritten as blanks it would continue the key above.
        {"[controls]\nvolume_up = 5\n: x = 1\n= 2\n",
         [] { return binding_named("volume_up")->key == 5 && list_size(config_entries) == 1; }},
        // A key cut to 31 characters means what it will mean after the rewrite.
        {"[controls]\nvolume_up" + std::string(25, ' ') + "junk = 7\n",
         [] { return binding_named("volume_up")->key == 7; }},
        {"[client]\nname = longer_name\n  short\n", [] { return std::strcmp(settings.name, "short") == 0; }},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        load(cases[i].text);
        EXPECT_TRUE(cases[i].holds()) << "case " << i;
        // strnlen returns the full size when it finds no terminator, so being below it shows that
        // the name is properly ended.
        EXPECT_LT(strnlen(settings.name, sizeof settings.name), sizeof settings.name);
        // Whatever was read, the rewritten file reads back to the same settings.
        config_save();
        // The first save may tidy up what was read. From here on nothing may change: the reload
        // must give equal settings and the second save an identical file.
        std::string first = read_file(path);
        Settings before = settings;
        // Resetting first means that every value compared below has to come from the rewritten
        // file or be a default.
        config_defaults(settings);
        config_reload();
        EXPECT_EQ(std::memcmp(&before, &settings, sizeof settings), 0) << "case " << i;
        config_save();
        EXPECT_EQ(read_file(path), first) << "case " << i;
    }
}

TEST_F(CoreConfig, FailedSaveLeavesTheOldFileIntact) {
    std::string original = "[client]\nname = Kept\n";
    load(original);
    // Leaves something in memory that differs from the file, so a save that reached it would show.
    settings.xres = 1920;
    // A file in a folder that does not exist cannot be written.
    std::string elsewhere = dir.file("missing/config.ini");
    // config_path only points to the characters of elsewhere, so that string must live and stay
    // unchanged until the path is set back below.
    config_path = elsewhere.c_str();
    EXPECT_FALSE(config_save());
    // The save must not create the missing folder in order to succeed.
    EXPECT_FALSE(file_exists(elsewhere.c_str()));
    config_path = path.c_str();
    EXPECT_EQ(read_file(path), original);
}

TEST_F(CoreConfig, SetEntryMatchesTheKeyInAnySection) {
    parse("[other]\nname = x\n[client]\nname = y\n");
    // The key is looked for in all sections, so the entry under [other] changes too even though
    // client was asked for.
    config_set_entry("client", "name", "z");
    EXPECT_STREQ(list_get(config_entries, 0)->value, "z");
    // The entry the reader takes changes too.
    EXPECT_STREQ(list_get(config_entries, 1)->value, "z");
    // No section has this key, so an entry is added at the end under the given section, with its
    // 40 characters cut to the usual 31.
    config_set_entry("client", "fresh", std::string(40, 'q').c_str());
    ASSERT_EQ(list_size(config_entries), 3);
    EXPECT_STREQ(list_get(config_entries, 2)->section, "client");
    EXPECT_EQ(std::string(list_get(config_entries, 2)->value), std::string(31, 'q'));
}

TEST_F(CoreConfig, SettingsTableRowsPresetsAndLabels) {
    load("[client]\n");
    // The loops and fixed indexes below rely on exactly this many rows, so the test stops here if
    // the number differs.
    ASSERT_EQ(list_size(config_settings), 19);
    const char* names[] = {"Name", "Mouse sensitivity", "Camera FOV", "Volume", "Game width", "Game height",
                           "V-Sync", "Fullscreen", "Multisamples", "Chat shadow", "Voxlap models",
                           "Hold down sights", "Greedy meshing", "Force Displaylist", "Smooth fog",
                           "Ambient occlusion", "Show fps", "Invert y", "Show news"};
    // The rows point into settings_tmp and not into settings, so editing a row leaves the settings
    // in use alone. This list must stay in the same order as names, since both are read with one
    // index.
    void* fields[] = {settings_tmp.name, &settings_tmp.mouse_sensitivity, &settings_tmp.camera_fov,
                      &settings_tmp.volume, &settings_tmp.xres, &settings_tmp.yres, &settings_tmp.vsync,
                      &settings_tmp.fullscreen, &settings_tmp.multisamples, &settings_tmp.chat_shadow,
                      &settings_tmp.voxlap_models, &settings_tmp.hold_down_sights, &settings_tmp.greedy_meshing,
                      &settings_tmp.force_displaylist, &settings_tmp.smooth_fog, &settings_tmp.ambient_occlusion,
                      &settings_tmp.show_fps, &settings_tmp.inverty, &settings_tmp.show_news};
    for (int i = 0; i < 19; i++) {
        const SettingEntry* row = list_get(config_settings, i);
        EXPECT_STREQ(row->name, names[i]);
        // Compares addresses, not contents: each row has to be tied to its own field.
        EXPECT_EQ(row->value, fields[i]) << names[i];
    }
    const SettingEntry* name = list_get(config_settings, 0);
    EXPECT_EQ(name->type, SETTING_STRING);
    // For a text row the maximum is a length, here the 15 characters that a player name keeps.
    EXPECT_EQ(name->max, 15);
    EXPECT_STREQ(name->help, "Ingame player name");
    const SettingEntry* fov = list_get(config_settings, 2);
    EXPECT_EQ(fov->type, SETTING_FLOAT);
    EXPECT_EQ(fov->min, 70);
    EXPECT_EQ(fov->max, 100);
    // The largest 32-bit int, so in practice the sensitivity has no upper limit.
    EXPECT_EQ(list_get(config_settings, 1)->max, 2147483647);
    EXPECT_STREQ(list_get(config_settings, 1)->help, "");
    const SettingEntry* width = list_get(config_settings, 4);
    EXPECT_EQ(width->defaults_count, 7);
    // The last of the seven presets. Checking the count and the final value catches a list that
    // was cut short or shifted.
    EXPECT_EQ(width->defaults[6], 3840);
    EXPECT_EQ(width->label, &config_label_resolution);
    const SettingEntry* vsync = list_get(config_settings, 6);
    EXPECT_EQ(vsync->defaults_count, 6);
    EXPECT_EQ(vsync->defaults[5], 240);
    EXPECT_EQ(vsync->label, &config_label_vsync);
    const SettingEntry* msaa = list_get(config_settings, 8);
    EXPECT_EQ(msaa->max, 16);
    EXPECT_EQ(msaa->defaults_count, 5);
    EXPECT_EQ(msaa->label, &config_label_msaa);
    EXPECT_STREQ(list_get(config_settings, 15)->help, "(won't work with greedy mesh)");
    // An on/off setting is a row limited to 0 and 1, with no presets and no label function.
    EXPECT_EQ(list_get(config_settings, 18)->min, 0);
    EXPECT_EQ(list_get(config_settings, 18)->max, 1);
    EXPECT_EQ(list_get(config_settings, 18)->defaults_count, 0);
    EXPECT_EQ(list_get(config_settings, 18)->label, nullptr);

    // Reloading rebuilds rather than appends.
    config_reload();
    // The same 19 as before; a reload that appended would give 38.
    EXPECT_EQ(list_size(config_settings), 19);

    struct Label {
        void (*fn)(char*, int, int, int);
        int value, index;
        const char* text;
    };
    // The index is the place in the preset list and decides the wording: 800 and 600 are both
    // marked as default at index 1, so one function serves width and height, while 1920 at index 5
    // is shown plain.
    const Label labels[] = {
        {config_label_resolution, 800, 1, "default: 800px"}, {config_label_resolution, 600, 1, "default: 600px"},
        {config_label_resolution, 1920, 5, "1920px"},        {config_label_vsync, 0, 0, "disabled"},
        {config_label_vsync, 1, 1, "enabled"},               {config_label_vsync, 144, 4, "max 144 fps"},
        {config_label_msaa, 0, 0, "No MSAA"},                {config_label_msaa, 4, 2, "4x MSAA"},
    };
    for (const Label& l : labels) {
        char buffer[32];
        l.fn(buffer, sizeof buffer, l.value, l.index);
        EXPECT_STREQ(buffer, l.text);
    }
    // Room for three characters and the terminator, so 1920px must be cut to 192 without writing
    // past the end.
    char tiny[4];
    config_label_resolution(tiny, sizeof tiny, 1920, 0);
    EXPECT_STREQ(tiny, "192");
}

} // namespace
