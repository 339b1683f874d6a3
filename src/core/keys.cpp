/*
 * Builds the table that links actions to keys and answers which entries a pressed key belongs to.
 * keys_register_all empties the shared list key_bindings, appends the defaults through
 * config_register_key and then sorts them for display. Configuration reading comes after that,
 * because it finds entries by name and replaces their current key. keys_matching searches by that
 * current key, so overrides take effect without another step. Positions in the list hold only
 * until the next registration.
 */
#include "core/keys.h"

#include <algorithm>
#include <cstring>

List<KeyBinding> key_bindings;
int key_state[KEY_STATE_SIZE];

namespace {

// Longest text kept, in bytes without the terminator, so a destination needs at least 24 bytes.
// The longest name registered below, demo_previous_player, has 20.
constexpr int KEY_TEXT_LIMIT = 23;

// Window-system key codes of the defaults.
enum DefaultKey {
    KEY_SPACE = 32,
    KEY_COMMA = 44,
    KEY_MINUS = 45,
    KEY_PERIOD = 46,
    KEY_SLASH = 47,
    KEY_EQUAL = 61,
    KEY_LEFT_BRACKET = 91,
    KEY_RIGHT_BRACKET = 93,
    KEY_ESCAPE = 256,
    KEY_ENTER = 257,
    KEY_TAB = 258,
    KEY_BACKSPACE = 259,
    KEY_RIGHT = 262,
    KEY_LEFT = 263,
    KEY_DOWN = 264,
    KEY_UP = 265,
    KEY_F1 = 290,
    KEY_KP_SUBTRACT = 333,
    KEY_KP_ADD = 334,
    KEY_LEFT_SHIFT = 340,
    KEY_LEFT_CONTROL = 341,
};
// Counts from 1, relying on consecutive codes for the function keys: key_f(11) is 290 + 11 - 1 =
// 300.
constexpr int key_f(int n) { return KEY_F1 + n - 1; }

// A null source becomes an empty text, which is how hidden bindings get their blank name, display
// and group.
void copy_cut(char* dst, const char* src) {
    if (!src) src = "";
    size_t n = strnlen(src, KEY_TEXT_LIMIT);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

// Appends without looking for an existing id, name or key, so duplicates are possible and one
// action may have several entries. An entry with an empty name is skipped when the configuration
// is read or saved, so its key stays at the default.
void config_register_key(int id, int default_key, const char* name, int toggle, const char* display,
                         const char* group) {
    KeyBinding binding;
    std::memset(&binding, 0, sizeof binding);
    binding.id = id;
    binding.key = default_key;
    // Kept apart from key, which an override from the file replaces, so the original choice is
    // still known afterwards.
    binding.default_key = default_key;
    binding.toggle = toggle;
    copy_cut(binding.name, name);
    copy_cut(binding.display, display);
    copy_cut(binding.group, group);
    list_add(key_bindings, binding);
}

// Starting from an empty list drops earlier overrides too, so the configuration has to be read
// again after this call. Names are the keys written to the "controls" section; changing one makes
// an override saved under the old name go unmatched.
void keys_register_all() {
    list_reset(key_bindings);
    const char* const MOVEMENT = "Movement";
    const char* const BLOCK = "Block";
    const char* const TOOLS = "Tools & Weapons";
    const char* const INFORMATION = "Information";
    const char* const GAME = "Game";

    config_register_key(ACTION_MOVE_FORWARD, 'W', "move_forward", 0, "Forward", MOVEMENT);
    config_register_key(ACTION_MOVE_BACKWARD, 'S', "move_backward", 0, "Backward", MOVEMENT);
    config_register_key(ACTION_MOVE_LEFT, 'A', "move_left", 0, "Left", MOVEMENT);
    config_register_key(ACTION_MOVE_RIGHT, 'D', "move_right", 0, "Right", MOVEMENT);
    config_register_key(ACTION_JUMP, KEY_SPACE, "jump", 0, "Jump", MOVEMENT);
    config_register_key(ACTION_SPRINT, KEY_LEFT_SHIFT, "sprint", 0, "Sprint", MOVEMENT);
    // Shares its key with sprint but has no name, so moving sprint in the configuration leaves
    // this entry on left shift.
    config_register_key(ACTION_SHIFT, KEY_LEFT_SHIFT, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CUBE_COLOR_UP, KEY_UP, "cube_color_up", 0, "Color up", BLOCK);
    config_register_key(ACTION_CUBE_COLOR_DOWN, KEY_DOWN, "cube_color_down", 0, "Color down", BLOCK);
    config_register_key(ACTION_CUBE_COLOR_LEFT, KEY_LEFT, "cube_color_left", 0, "Color left", BLOCK);
    config_register_key(ACTION_CUBE_COLOR_RIGHT, KEY_RIGHT, "cube_color_right", 0, "Color right", BLOCK);
    config_register_key(ACTION_BACKSPACE, KEY_BACKSPACE, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_TOOL_SPADE, '1', "tool_spade", 0, "Select spade", TOOLS);
    config_register_key(ACTION_TOOL_BLOCK, '2', "tool_block", 0, "Select block", TOOLS);
    config_register_key(ACTION_TOOL_GUN, '3', "tool_gun", 0, "Select gun", TOOLS);
    config_register_key(ACTION_TOOL_GRENADE, '4', "tool_grenade", 0, "Select grenade", TOOLS);
    config_register_key(ACTION_VIEW_SCORE, KEY_TAB, "view_score", 0, "Score", INFORMATION);
    config_register_key(ACTION_QUIT_GAME, KEY_ESCAPE, "quit_game", 0, "Quit", GAME);
    config_register_key(ACTION_VIEW_MAP, 'M', "view_map", 1, "Map", INFORMATION);
    config_register_key(ACTION_CROUCH, KEY_LEFT_CONTROL, "crouch", 0, "Crouch", MOVEMENT);
    config_register_key(ACTION_SNEAK, 'V', "sneak", 0, "Sneak", MOVEMENT);
    config_register_key(ACTION_ENTER, KEY_ENTER, nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_1, key_f(1), nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_2, key_f(2), nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_3, key_f(3), nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CAMERA_4, key_f(4), nullptr, 0, nullptr, nullptr);
    // Two entries with the same id let either key trigger the action; a lookup by key finds each
    // one separately.
    config_register_key(ACTION_YES, 'Y', nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_YES, 'Z', nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_NO, 'N', nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_VOLUME_UP, KEY_KP_ADD, "volume_up", 0, "Volume up", GAME);
    config_register_key(ACTION_VOLUME_DOWN, KEY_KP_SUBTRACT, "volume_down", 0, "Volume down", GAME);
    config_register_key(ACTION_PASTE, 'V', nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_RELOAD, 'R', "reload", 0, "Reload", TOOLS);
    config_register_key(ACTION_CHAT_GLOBAL, 'T', "chat_global", 0, "Chat", GAME);
    config_register_key(ACTION_FULLSCREEN, key_f(11), "fullscreen", 0, "Fullscreen", GAME);
    config_register_key(ACTION_SCREENSHOT, key_f(5), "screenshot", 0, "Screenshot", GAME);
    config_register_key(ACTION_CHANGE_TEAM, KEY_COMMA, "change_team", 0, "Team select", GAME);
    config_register_key(ACTION_CHANGE_WEAPON, KEY_PERIOD, "change_weapon", 0, "Gun select", TOOLS);
    config_register_key(ACTION_CUBE_COLOR_SAMPLE, 'E', "cube_color_sample", 0, "Pick color", BLOCK);
    config_register_key(ACTION_CHAT_COMMAND, KEY_SLASH, "chat_command", 0, "Command", GAME);
    config_register_key(ACTION_HIDE_HUD, key_f(6), "hide_hud", 1, "Hide HUD", GAME);
    config_register_key(ACTION_LAST_TOOL, 'Q', "last_tool", 0, "Last tool", TOOLS);
    config_register_key(ACTION_NETWORK_STATS, key_f(12), "network_stats", 1, "Network stats", INFORMATION);
    config_register_key(ACTION_SAVE_MAP, key_f(9), "save_map", 0, "Save map", GAME);
    config_register_key(ACTION_CHOICE_1, '1', nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CHOICE_2, '2', nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_CHOICE_3, '3', nullptr, 0, nullptr, nullptr);
    config_register_key(ACTION_RECORD_DEMO, key_f(10), "record_demo", 0, "Record demo", GAME);
    const char* const DEMO = "Watching demos";
    // Several of these reuse keys bound above, such as the arrows that also change the block
    // color. A lookup returns both entries, and the caller has to decide which applies.
    config_register_key(ACTION_DEMO_PAUSE, 'P', "demo_pause", 0, "Pause", DEMO);
    config_register_key(ACTION_DEMO_SLOWER, KEY_LEFT_BRACKET, "demo_slower", 0, "Slower", DEMO);
    config_register_key(ACTION_DEMO_FASTER, KEY_RIGHT_BRACKET, "demo_faster", 0, "Faster", DEMO);
    config_register_key(ACTION_DEMO_BACK_5, KEY_LEFT, "demo_back_5", 0, "Back 5 s", DEMO);
    config_register_key(ACTION_DEMO_FORWARD_5, KEY_RIGHT, "demo_forward_5", 0, "Forward 5 s", DEMO);
    config_register_key(ACTION_DEMO_BACK_30, KEY_DOWN, "demo_back_30", 0, "Back 30 s", DEMO);
    config_register_key(ACTION_DEMO_FORWARD_30, KEY_UP, "demo_forward_30", 0, "Forward 30 s", DEMO);
    config_register_key(ACTION_DEMO_NEXT_KILL, 'K', "demo_next_kill", 0, "Next kill", DEMO);
    config_register_key(ACTION_DEMO_CAMERA, 'C', "demo_camera", 0, "Camera", DEMO);
    config_register_key(ACTION_DEMO_NEXT_PLAYER, KEY_EQUAL, "demo_next_player", 0, "Next player", DEMO);
    config_register_key(ACTION_DEMO_PREVIOUS_PLAYER, KEY_MINUS, "demo_previous_player", 0, "Previous player", DEMO);

    // The controls menu lists bindings under their headings; hidden ones
    // (empty texts) sort to the front.
    std::stable_sort(key_bindings.elements, key_bindings.elements + key_bindings.count,
                     [](const KeyBinding& a, const KeyBinding& b) {
                         // Groups come first in byte order, then display texts within a group, so
                         // "Block" precedes "Game". Hidden entries compare equal to one another,
                         // and the stable sort keeps them in registration order. This order also
                         // decides which match keys_matching returns first: for '1', the hidden
                         // choice comes before "Select spade".
                         int by_group = std::strcmp(a.group, b.group);
                         if (by_group != 0) return by_group < 0;
                         return std::strcmp(a.display, b.display) < 0;
                     });
}

// Writes list positions, not action ids, in list order and returns how many were written. The scan
// stops once max is reached, so a result equal to max may mean that further matches were left out.
// With max zero or negative, nothing is written and the result is 0.
int keys_matching(int key, int* indices, int max) {
    int found = 0;
    for (int i = 0; i < list_size(key_bindings) && found < max; i++)
        if (list_get(key_bindings, i)->key == key) indices[found++] = i;
    return found;
}
