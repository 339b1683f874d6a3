// The in-game keys through the screen's own key slot, as the window's key
// callback calls it (one call per binding of the key, in table order), without
// a connection: the chat input, volume, palette steps, reloading, tool keys
// beside the selection screens, and picking a colour from the world.
#include "core/chat.h"
#include "core/config.h"
#include "core/keys.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "render/texture.h"
#include "render/frame_draw.h"
#include "sound/sound.h"
#include "ui/screens.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

constexpr int RELEASE = 0, PRESS = 1, REPEAT = 2;

// The only clock the screen sees. It moves when a test assigns it, so a stored time can be
// compared exactly. It sits at namespace scope, like the three declarations below, because the
// lambdas in SetUp capture nothing.
double fake_now = 100.0;
// Samples in the order they were played, kept as addresses: a test checks which sample it was, not
// its contents. Tests clear it between steps.
std::vector<const SoundSample*> heard;
SoundSample beep1, beep2, switch_tool, reloads[3];
const char* clipboard_text = nullptr;

// Puts a living first-person player on team A in front of a freshly initialised screen. Each hook
// that would reach the real window or sound output is replaced by one the test can steer or read.
class InGameKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        window_platform = {};
        window_platform.time = [] { return fake_now; };
        window_platform.clipboard = [] { return clipboard_text; };
        fake_now = 100.0;
        heard.clear();
        event_sounds = {};
        event_sounds.beep1 = &beep1;
        event_sounds.beep2 = &beep2;
        event_sounds.switch_tool = &switch_tool;
        // Indexed by weapon number: the reload test expects &reloads[weapon], so a sound taken
        // from the wrong slot shows up as a different address.
        for (int i = 0; i < 3; i++) event_sounds.reload[i] = &reloads[i];
        player_sound_observer = [](const SoundSample* s, int, int) { heard.push_back(s); };
        config_defaults(settings);
        keys_register_all();
        // Has to run before the player is filled in, so that the reset cannot undo the fields set
        // below.
        client_state_reset();
        // Set before the reference below is taken, since it is the index into players.
        local_player_id = 5;
        local_player = {};
        Player& local = players[local_player_id];
        local.connected = 1;
        local.alive = 1;
        local.team = TEAM_A;
        camera.mode = CAM_FIRST_PERSON;
        screen_ingame.init();
    }
    void TearDown() override {
        // The observer and the hooks are global, so they are taken out again before other tests in
        // the same program run.
        player_sound_observer = nullptr;
        window_platform = {};
    }
    // A key as the window delivers it: every binding of the key, press then release.
    void tap(int key) {
        send(key, PRESS);
        send(key, RELEASE);
    }
    // keys_matching fills matches with indexes into key_bindings, and each one becomes its own
    // call with that binding's id. A key bound twice therefore reaches the screen twice per
    // action, which is what the selection screen test depends on.
    void send(int key, int raw) {
        int matches[KEY_STATE_SIZE];
        const int count = keys_matching(key, matches, KEY_STATE_SIZE);
        for (int i = 0; i < count; i++) screen_ingame.keyboard(list_get(key_bindings, matches[i])->id, raw, 0, key);
        // An unbound key still arrives once, with action 0, so the screen can go by the raw key
        // code in the last argument.
        if (count == 0) screen_ingame.keyboard(0, raw, 0, key);
    }
    Player& local() { return players[local_player_id]; }
};

// Letter and digit keys have the code of their upper-case character, which is why tests can also
// pass 'Q' or 'N' directly.
constexpr int KEY_1 = '1', KEY_2 = '2', KEY_E = 'E', KEY_R = 'R', KEY_T = 'T', KEY_Y = 'Y';
constexpr int KEY_ESCAPE = 256, KEY_ENTER = 257, KEY_TAB = 258, KEY_BACKSPACE = 259;
constexpr int KEY_RIGHT = 262, KEY_LEFT = 263, KEY_DOWN = 264, KEY_UP = 265;
constexpr int KEY_KP_SUBTRACT = 333, KEY_KP_ADD = 334;

TEST_F(InGameKeys, VolumeStaysWithinZeroToTenAndSaysSoEachTime) {
    settings.volume = 9;
    tap(KEY_KP_ADD);
    EXPECT_EQ(settings.volume, 10);
    tap(KEY_KP_ADD);
    EXPECT_EQ(settings.volume, 10);
    // Index 0 is the newest line. Two equal lines show that the second press, which could not
    // raise the volume, still reported it.
    EXPECT_STREQ(chat_history[CHAT_MESSAGES][0].text, "Volume: 10");
    EXPECT_STREQ(chat_history[CHAT_MESSAGES][1].text, "Volume: 10");
    EXPECT_EQ(chat_history[CHAT_MESSAGES][0].color, 255u);
    settings.volume = 1;
    // Goes 1, 0, 0: the second tap meets the lower limit.
    tap(KEY_KP_SUBTRACT);
    tap(KEY_KP_SUBTRACT);
    EXPECT_EQ(settings.volume, 0);
    EXPECT_STREQ(chat_history[CHAT_MESSAGES][0].text, "Volume: 0");
}

// One long conversation with the chat: each step starts from the text and mode the step before
// left, so the order of the steps matters.
TEST_F(InGameKeys, TheChatTakesItsOwnKeysOnReleaseAndNothingElse) {
    tap(KEY_T);
    ASSERT_EQ(chat_mode, 1);
    EXPECT_STREQ(chat_input, "");
    std::snprintf(chat_input, sizeof chat_input, "vote /vo");
    send(KEY_TAB, PRESS);
    EXPECT_STREQ(chat_input, "vote /vo") << "completion waits for the release";
    send(KEY_TAB, RELEASE);
    EXPECT_STREQ(chat_input, "vote /votekick");

    send(KEY_BACKSPACE, PRESS);
    EXPECT_STREQ(chat_input, "vote /votekick") << "presses are ignored";
    // The repeat removes the final k and the release the c before it, so "/votekick" becomes
    // "/voteki" with two deletions.
    send(KEY_BACKSPACE, REPEAT);
    send(KEY_BACKSPACE, RELEASE);
    EXPECT_STREQ(chat_input, "vote /voteki") << "repeats and releases delete";

    clipboard_text = "!!";
    // Called directly because send passes 0 as the third argument, and the paste needs it to be 1.
    screen_ingame.keyboard(ACTION_PASTE, RELEASE, 1, 'V');
    EXPECT_STREQ(chat_input, "vote /voteki!!");
    screen_ingame.keyboard(ACTION_PASTE, RELEASE, 0, 'V');
    EXPECT_STREQ(chat_input, "vote /voteki!!") << "V alone is typed text, not a paste";

    const uint8_t tool = local().tool;
    tap(KEY_1);
    tap(KEY_R);
    EXPECT_EQ(local().tool, tool) << "tool and reload keys belong to the text while chatting";
    EXPECT_FALSE(local_player.reloading);

    tap(KEY_ESCAPE);
    EXPECT_EQ(chat_mode, 0);
    EXPECT_FALSE(exit_confirm) << "the Escape that closes the chat does nothing else";

    tap(KEY_Y);
    EXPECT_EQ(chat_mode, 2) << "Y opens the team chat";
    tap(KEY_ENTER);
    EXPECT_EQ(chat_mode, 0) << "Enter closes the chat, also with nothing to send";
    // Opens the same chat as T, but with the slash already in the input.
    screen_ingame.keyboard(ACTION_CHAT_COMMAND, RELEASE, 0, '/');
    EXPECT_EQ(chat_mode, 1);
    EXPECT_STREQ(chat_input, "/");
}

// Only the player's colour is set, never a cell number, so each step has to find its starting cell
// by matching that colour against the palette.
TEST_F(InGameKeys, PaletteStepsWrapAroundBothWays) {
    local().tool = TOOL_BLOCK;
    // palette_color packs red in the lowest byte, then green, then blue; is_cell unpacks it the
    // same way.
    auto set_cell = [&](int column, int row) {
        const uint32_t c = palette_color(column, row);
        local().color[0] = static_cast<uint8_t>(c);
        local().color[1] = static_cast<uint8_t>(c >> 8);
        local().color[2] = static_cast<uint8_t>(c >> 16);
    };
    auto is_cell = [&](int column, int row) {
        const uint32_t c = palette_color(column, row);
        return local().color[0] == (c & 0xFF) && local().color[1] == ((c >> 8) & 0xFF) &&
               local().color[2] == ((c >> 16) & 0xFF);
    };
    struct Case {
        int column, row, key, to_column, to_row;
    };
    // The palette is 8 by 8. The first four cases cross an edge, such as column 0 going left to
    // column 7 in the same row; the last two are plain steps inside.
    const Case cases[] = {
        {0, 3, KEY_LEFT, 7, 3}, {7, 3, KEY_RIGHT, 0, 3}, {4, 7, KEY_DOWN, 4, 0},
        {4, 0, KEY_UP, 4, 7},   {2, 2, KEY_RIGHT, 3, 2}, {2, 2, KEY_DOWN, 2, 3},
    };
    for (const Case& c : cases) {
        set_cell(c.column, c.row);
        tap(c.key);
        EXPECT_TRUE(is_cell(c.to_column, c.to_row)) << c.column << "," << c.row << " key " << c.key;
    }
    local().color[0] = 1, local().color[1] = 2, local().color[2] = 3;
    tap(KEY_LEFT);
    EXPECT_EQ(local().color[0], 111) << "a colour from elsewhere starts again at grey";
    EXPECT_EQ(local().color[2], 111);

    set_cell(2, 2);
    local().tool = TOOL_SPADE;
    tap(KEY_LEFT);
    EXPECT_TRUE(is_cell(2, 2)) << "only with the block in hand";
}

TEST_F(InGameKeys, ReloadStartsOnlyWhenThereIsSomethingToLoad) {
    local().tool = TOOL_GUN;
    struct Case {
        uint8_t weapon, ammo, spare;
        bool reloading_before, starts;
    };
    // A full magazine refuses however much is spare: 10 for the rifle, 6 for the shotgun. The SMG
    // case has 29 loaded and 1 spare, so a single round is enough to start.
    const Case cases[] = {
        {WEAPON_RIFLE, 5, 50, false, true},   {WEAPON_RIFLE, 10, 50, false, false}, // full
        {WEAPON_RIFLE, 5, 0, false, false},   {WEAPON_RIFLE, 5, 50, true, false},   // nothing spare; already
        {WEAPON_SMG, 29, 1, false, true},     {WEAPON_SHOTGUN, 6, 20, false, false},
        {WEAPON_SHOTGUN, 0, 3, false, true},
    };
    for (const Case& c : cases) {
        local().weapon = c.weapon;
        local_player.ammo = c.ammo;
        local_player.ammo_spare = c.spare;
        local_player.reloading = c.reloading_before;
        local_player.reload_start = 0;
        heard.clear();
        // With reload_start at 0 and the clock a second further for each case, the two can only be
        // equal if this very tap started the reload.
        fake_now += 1;
        tap(KEY_R);
        // A reload already under way stays on, but gets no new start time and no second sound.
        EXPECT_EQ(local_player.reloading, c.starts || c.reloading_before) << int(c.weapon) << " " << int(c.ammo);
        EXPECT_EQ(local_player.reload_start == static_cast<float>(fake_now), c.starts);
        EXPECT_EQ(heard, c.starts ? std::vector<const SoundSample*>{&reloads[c.weapon]}
                                  : std::vector<const SoundSample*>{});
    }
    // The last case left a shotgun with 3 spare rounds, so with 1 loaded only the camera mode
    // stands in the way of a reload.
    local_player.ammo = 1;
    local_player.reloading = false;
    camera.mode = CAM_FREE;
    tap(KEY_R);
    EXPECT_FALSE(local_player.reloading) << "first person only";
}

TEST_F(InGameKeys, ToolKeysSwitchWithASoundButNotWithTheKeyThatClosesASelectionScreen) {
    local().tool = TOOL_GUN;
    tap(KEY_1);
    EXPECT_EQ(local().tool, TOOL_SPADE);
    EXPECT_EQ(local_player.previous_tool, TOOL_GUN);
    EXPECT_EQ(local().toolbar_visible, 1);
    EXPECT_EQ(local().tool_change_time, static_cast<float>(fake_now));
    EXPECT_EQ(heard, std::vector<const SoundSample*>{&switch_tool});
    // Without this the switch sound of the first tap would still be in the list and hide what the
    // second one did.
    heard.clear();
    tap(KEY_1);
    EXPECT_TRUE(heard.empty()) << "the tool in hand again: no switch";
    tap('Q');
    EXPECT_EQ(local().tool, TOOL_GUN) << "last tool swaps back";
    EXPECT_EQ(local_player.previous_tool, TOOL_SPADE);

    // Not connected, so the weapon screen closes on a choice; its key 2 is
    // also the block key.
    gamestate.selection_screen = 2;
    tap(KEY_2);
    EXPECT_EQ(gamestate.selection_screen, 0);
    EXPECT_EQ(local().tool, TOOL_GUN) << "the release that chose a weapon chose no tool";
    tap(KEY_2);
    EXPECT_EQ(local().tool, TOOL_BLOCK) << "the next press of the key does";

    gamestate.selection_screen = 1;
    // Key 1 is also the spade key, as the first step showed. A tool still at TOOL_BLOCK proves
    // that choosing the side used the key up.
    tap(KEY_1);
    EXPECT_EQ(gamestate.selection_screen, 2) << "a side picked before joining: the weapon screen";
    EXPECT_EQ(local().tool, TOOL_BLOCK);
    EXPECT_EQ(gamestate.pending_team, 0);
}

TEST_F(InGameKeys, EscapeTogglesTheExitPromptAndNAnswersIt) {
    tap(KEY_ESCAPE);
    EXPECT_TRUE(exit_confirm);
    tap('N');
    EXPECT_FALSE(exit_confirm);
    tap(KEY_ESCAPE);
    tap(KEY_ESCAPE);
    EXPECT_FALSE(exit_confirm);
    tap(KEY_Y);
    EXPECT_EQ(chat_mode, 2) << "without the prompt Y is the team chat";
}

class ColorPick : public InGameKeys {
  protected:
    void SetUp() override {
        // Must come first: it resets the client state and picks the local player whose fields are
        // set below.
        InGameKeys::SetUp();
        map_init();
        hashmap_reset(damaged_blocks, 16);
        local().tool = TOOL_BLOCK;
        local().smooth_pos = {100.5f, 20, 100.5f}; // the eye at render y 21.1
        // Both positions agree, so the result does not depend on which of them the pick starts
        // from.
        local().position = local().smooth_pos;
        camera.yaw = 0;
    }
    // Pitch is an angle in radians from straight up: near 0 looks at the sky, about 1.57 is level
    // and 3.14 is straight down.
    void look(float pitch) { camera.pitch = pitch; }
    void put_block(int x, int map_y, int z, uint32_t map_color) {
        // Writing to the map takes the lock exclusively. It is released on return, before a tap
        // makes the screen read the map.
        std::unique_lock<std::shared_mutex> guard(map_lock);
        blockmap_set(&block_map, x, map_y, z, map_color);
    }
    // Widened to int so that the result compares with plain number lists and a failure prints
    // numbers instead of characters.
    std::vector<int> color() const {
        const Player& p = players[local_player_id];
        return {p.color[0], p.color[1], p.color[2]};
    }
};

TEST_F(ColorPick, TakesTheBlockLookedAtDarkenedByItsDamage) {
    // Straight down onto a block at render height 10 (map z 53), red 200, green 100, blue 40.
    put_block(100, 100, 53, 200u << 16 | 100u << 8 | 40u);
    look(3.14f);
    tap(KEY_E);
    EXPECT_EQ(color(), (std::vector<int>{200, 100, 40}));
    EXPECT_EQ(local().toolbar_visible, 1);

    BlockDamage damage = {50, 99.0f, 0};
    // The key takes the render height 10, not the map z of 53 that the block was stored with.
    hashmap_put(damaged_blocks, damage_key(100, 100, 10), damage);
    tap(KEY_E);
    // x (0.25 + 0.75 x 0.5) = x 0.625
    EXPECT_EQ(color(), (std::vector<int>{125, 62, 25}));
}

TEST_F(ColorPick, TakesAPlayersColourOrTheSkyOnAMiss) {
    look(0.005f); // straight up: nothing but sky
    tap(KEY_E);
    EXPECT_EQ(color(), (std::vector<int>{127, 231, 255}));

    // Another player just ahead (yaw 0 looks along +z).
    Player& other = players[9];
    other.connected = 1;
    other.alive = 1;
    other.team = TEAM_B;
    other.position = other.smooth_pos = {100.5f, 20, 104.5f};
    other.look_dir = other.look_dir_drawn = {0, 0, -1};
    other.color[0] = 9, other.color[1] = 8, other.color[2] = 7;
    // Level, so the ray runs along +z and meets the other player four blocks ahead.
    look(1.5707f);
    tap(KEY_E);
    EXPECT_EQ(color(), (std::vector<int>{9, 8, 7}));

    // Looking at the sky again makes the check count: a pick that went through would replace 9, 8,
    // 7 with the sky colour.
    local().tool = TOOL_SPADE;
    look(0.005f);
    tap(KEY_E);
    EXPECT_EQ(color(), (std::vector<int>{9, 8, 7})) << "only with the block in hand";
}

} // namespace
