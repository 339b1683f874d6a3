#pragma once
// The game state that the network handlers write and the renderer and screens
// read: the two sides, the game mode and its records, the map-transfer
// progress. Main thread only.

#include <cstddef>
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

// Puts a map that has arrived (a file opened offline, a finished transfer) in
// play: replaces the map with the VXL data under the map lock, queues the whole
// map for re-meshing (gamestate_remesh_all), clears map_loading, stands the
// local player at rest at (256, 63, 256) and turns the camera to first person.
// False when the data is damaged: the columns decoded before the damage stay,
// the rest is solid, and the map is in play all the same.
bool gamestate_install_map(const unsigned char* data, size_t length);
// Queues every chunk of the map for re-meshing. Set by app (the chunk module's
// chunk_rebuild_all); empty, nothing is queued.
extern void (*gamestate_remesh_all)();
