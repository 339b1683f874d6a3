#pragma once
// The game state that the network handlers write and the renderer and screens
// read: the two sides, the game mode and its records, the map-transfer
// progress. Main thread only.

#include <cstdint>

struct TeamInfo {
    char name[11];
    uint8_t red, green, blue;
};
extern TeamInfo teams[2]; // [0] team A, [1] team B

enum GameMode : uint8_t { GAMEMODE_CTF = 0, GAMEMODE_TC = 1 };
extern uint8_t gamemode;

#pragma pack(push, 1)
struct CtfIntel {
    union {
        uint8_t carrier; // while carried
        struct {
            float x, y, z; // map frame
        } pos;
    };
};
struct CtfState {
    uint8_t score[2];
    uint8_t capture_limit;
    uint8_t intel_flags; // bit 0: team A's intel carried; bit 1: team B's
    CtfIntel intel[2];
    float base[2][3]; // map frame
};
struct Territory {
    float x, y, z; // map frame
    uint8_t team;  // 0, 1, or neutral
};
struct TcState {
    uint8_t territory_count; // readers limit it to 16
    Territory territory[16];
};
#pragma pack(pop)
static_assert(sizeof(CtfState) == 52);
static_assert(sizeof(TcState) == 209);

extern CtfState ctf_state;
extern TcState tc_state;

struct TcProgress {
    uint8_t territory;
    uint8_t team;
    float progress; // 0..1
    float rate;
    float start; // window_time
};
extern TcProgress tc_progress;

// 1 from map start until the state data arrives: the loading screen shows
// instead of the world.
extern int map_loading;
extern uint32_t map_download_size;  // compressed bytes received
extern uint32_t map_total_size;     // announced size

// The team colour of team 0 or 1 as r, g, b bytes; black for any other team.
void gamestate_team_color(int team, uint8_t rgb[3]);
