// The key binding table: registration, order and lookup by key.

#include "core/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Turns the table positions from keys_matching into action ids, keeping their order. The returned
// count never exceeds the room offered, so the loop stays inside indices.
std::vector<int> ids_for_key(int key) {
    int indices[16];
    int n = keys_matching(key, indices, 16);
    std::vector<int> ids;
    for (int i = 0; i < n; i++) ids.push_back(list_get(key_bindings, indices[i])->id);
    return ids;
}

class CoreKeys : public ::testing::Test {
protected:
    // The table is shared by all tests and one of them rebinds a key, so each test starts from a
    // fresh registration.
    void SetUp() override { keys_register_all(); }
};

TEST_F(CoreKeys, TableIsSortedHiddenFirstThenGroupsAndDisplaysBytewise) {
    ASSERT_EQ(list_size(key_bindings), 59);
    std::vector<int> hidden_ids;
    for (int i = 0; i < 14; i++) {
        const KeyBinding* b = list_get(key_bindings, i);
        EXPECT_STREQ(b->name, "");
        EXPECT_STREQ(b->display, "");
        EXPECT_STREQ(b->group, "");
        hidden_ids.push_back(b->id);
    }
    // The hidden entries have the same empty group and display, so their order among themselves is
    // not fixed and only the sorted ids are compared. The id 15 appears twice because two entries
    // carry it.
    std::sort(hidden_ids.begin(), hidden_ids.end());
    EXPECT_EQ(hidden_ids, (std::vector<int>{15, 15, 16, 24, 25, 26, 27, 30, 31, 35, 42, 44, 45, 46}));

    // The 45 visible entries follow the 14 hidden ones, 59 in all. They are ordered by group and
    // display text, not by name, which is why crouch stands between two move entries.
    const char* order[] = {"cube_color_down", "cube_color_left", "cube_color_right", "cube_color_up",
                           "cube_color_sample", "chat_global", "chat_command",
                           "fullscreen", "hide_hud", "quit_game", "record_demo", "save_map", "screenshot", "change_team", "volume_down", "volume_up",
                           "view_map", "network_stats", "view_score", "move_backward", "crouch", "move_forward",
                           "jump", "move_left", "move_right", "sneak", "sprint", "change_weapon", "last_tool",
                           "reload", "tool_block", "tool_grenade", "tool_gun", "tool_spade", "demo_back_30",
                           "demo_back_5", "demo_camera", "demo_faster", "demo_forward_30", "demo_forward_5",
                           "demo_next_kill", "demo_next_player", "demo_pause", "demo_previous_player",
                           "demo_slower"};
    for (int i = 0; i < 45; i++) EXPECT_STREQ(list_get(key_bindings, 14 + i)->name, order[i]) << i;

    // Position 47 is 14 hidden entries plus index 33 of the list above, tool_spade.
    const KeyBinding* tools = list_get(key_bindings, 47);
    EXPECT_EQ(tools->id, ACTION_TOOL_SPADE);
    EXPECT_EQ(tools->key, '1');
    EXPECT_EQ(tools->default_key, '1');
    EXPECT_STREQ(tools->display, "Select spade");
    EXPECT_STREQ(tools->group, "Tools & Weapons");
    for (int i = 0; i < 59; i++) {
        const KeyBinding* b = list_get(key_bindings, i);
        // Checked over the whole table, so a toggle flag on any other action fails too.
        bool toggle = b->id == ACTION_VIEW_MAP || b->id == ACTION_HIDE_HUD || b->id == ACTION_NETWORK_STATS;
        EXPECT_EQ(b->toggle != 0, toggle) << b->name;
    }

    // Registering again starts over instead of appending.
    keys_register_all();
    EXPECT_EQ(list_size(key_bindings), 59);
}

TEST_F(CoreKeys, LookupByKeyFindsEveryBindingInTableOrder) {
    // Two actions may share a key; the hidden one comes first because hidden entries lead the
    // table.
    EXPECT_EQ(ids_for_key('V'), (std::vector<int>{ACTION_PASTE, ACTION_SNEAK}));
    EXPECT_EQ(ids_for_key('1'), (std::vector<int>{ACTION_CHOICE_1, ACTION_TOOL_SPADE}));
    EXPECT_EQ(ids_for_key(340), (std::vector<int>{ACTION_SHIFT, ACTION_SPRINT}));
    EXPECT_EQ(ids_for_key('Z'), (std::vector<int>{ACTION_YES}));
    EXPECT_EQ(ids_for_key(300), (std::vector<int>{ACTION_FULLSCREEN}));
    EXPECT_TRUE(ids_for_key(-1).empty());
    int one[1];
    // Two bindings match, but with room for one the result is 1, not the full number of matches.
    EXPECT_EQ(keys_matching('V', one, 1), 1);

    // A rebinding moves the action to the new key.
    for (int i = 0; i < list_size(key_bindings); i++)
        if (list_get(key_bindings, i)->id == ACTION_SNEAK) list_get(key_bindings, i)->key = 'B';
    EXPECT_EQ(ids_for_key('V'), (std::vector<int>{ACTION_PASTE}));
    EXPECT_EQ(ids_for_key('B'), (std::vector<int>{ACTION_SNEAK}));
}

} // namespace
