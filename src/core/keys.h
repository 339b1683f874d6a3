#pragma once
// Key bindings: every key press reaches the program as an action id through
// this table (app/key_actions.h runs the actions). Key codes are the window
// system's numbers; nothing here needs its headers. Main thread only.

#include "base/list.h"

struct KeyBinding {
    int id;          // action id
    int key;         // current key code (GLFW numbering)
    int default_key; // restored by the controls menu's reset
    int toggle;      // each press flips the state instead of holding it
    char name[24];    // config name in [controls]; empty for a hidden binding
    char display[24]; // label in the controls menu
    char group[24];   // heading in the controls menu
};

constexpr int KEY_STATE_SIZE = 64;

extern List<KeyBinding> key_bindings;
extern int key_state[KEY_STATE_SIZE]; // one entry per action id

// Action ids of the binding table.
enum KeyAction {
    ACTION_MOVE_FORWARD = 1,
    ACTION_MOVE_BACKWARD = 2,
    ACTION_MOVE_LEFT = 3,
    ACTION_MOVE_RIGHT = 4,
    ACTION_SNEAK = 5,
    ACTION_CROUCH = 6,
    ACTION_SPRINT = 7,
    ACTION_JUMP = 8,
    ACTION_CUBE_COLOR_UP = 9,
    ACTION_CUBE_COLOR_DOWN = 10,
    ACTION_CUBE_COLOR_LEFT = 11,
    ACTION_CUBE_COLOR_RIGHT = 12,
    ACTION_VIEW_SCORE = 13,
    ACTION_QUIT_GAME = 14,
    ACTION_YES = 15, // hidden, Y and Z: team chat or yes at the exit prompt
    ACTION_NO = 16,  // hidden, N
    ACTION_RELOAD = 17,
    ACTION_TOOL_SPADE = 18,
    ACTION_TOOL_BLOCK = 19,
    ACTION_TOOL_GUN = 20,
    ACTION_TOOL_GRENADE = 21,
    ACTION_CUBE_COLOR_SAMPLE = 22,
    ACTION_CHAT_GLOBAL = 23,
    ACTION_CAMERA_1 = 24, // hidden, F1..F4
    ACTION_CAMERA_2 = 25,
    ACTION_CAMERA_3 = 26,
    ACTION_CAMERA_4 = 27,
    ACTION_CHANGE_TEAM = 28,
    ACTION_CHANGE_WEAPON = 29,
    ACTION_ENTER = 30,     // hidden
    ACTION_BACKSPACE = 31, // hidden
    ACTION_VIEW_MAP = 32,
    ACTION_VOLUME_UP = 33,
    ACTION_VOLUME_DOWN = 34,
    ACTION_PASTE = 35, // hidden, V (with Control)
    ACTION_FULLSCREEN = 36,
    ACTION_SCREENSHOT = 37,
    ACTION_CHAT_COMMAND = 38,
    ACTION_HIDE_HUD = 39,
    ACTION_LAST_TOOL = 40,
    ACTION_NETWORK_STATS = 41,
    ACTION_SHIFT = 42, // hidden, Left Shift
    ACTION_SAVE_MAP = 43,
    ACTION_CHOICE_1 = 44, // hidden, digits 1..3 in the selection screens
    ACTION_CHOICE_2 = 45,
    ACTION_CHOICE_3 = 46,
    ACTION_RECORD_DEMO = 47, // starts or stops recording a demo
    // Demo playback.
    ACTION_DEMO_PAUSE = 48,
    ACTION_DEMO_SLOWER = 49,
    ACTION_DEMO_FASTER = 50,
    ACTION_DEMO_BACK_5 = 51,
    ACTION_DEMO_FORWARD_5 = 52,
    ACTION_DEMO_BACK_30 = 53,
    ACTION_DEMO_FORWARD_30 = 54,
    ACTION_DEMO_NEXT_KILL = 55,
    ACTION_DEMO_CAMERA = 56,
    ACTION_DEMO_NEXT_PLAYER = 57,
    ACTION_DEMO_PREVIOUS_PLAYER = 58,
};

void config_register_key(int id, int default_key, const char* name, int toggle, const char* display,
                         const char* group);
// Clears (or creates) the table, registers the 59 bindings and sorts them by
// group, then display text.
void keys_register_all();

// Stores in indices (at most max) the table index of every binding whose
// current key equals `key`, in table order; returns how many were stored.
int keys_matching(int key, int* indices, int max);
