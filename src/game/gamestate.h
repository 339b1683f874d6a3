#pragma once
// The game state that the network handlers write and the renderer and screens
// read, one record: the two sides, the game mode and its records, the
// map-transfer progress, the fog colour, the selection screens and the local
// player's last damage and death. Main thread only.

#include <cstddef>
#include <cstdint>

struct TeamInfo {
    char name[11];
    uint8_t red, green, blue;
};

enum GameMode : uint8_t { GAMEMODE_CTF = 0, GAMEMODE_TC = 1 };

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
constexpr int TERRITORIES_MAX = 16;
struct TcState {
    uint8_t territory_count; // as received: read it through gamestate_territory_count
    Territory territory[TERRITORIES_MAX];
};
#pragma pack(pop)
static_assert(sizeof(CtfState) == 52);
static_assert(sizeof(TcState) == 209);


// The territory count limited to the 16 records there are.
int gamestate_territory_count();

struct TcProgress {
    uint8_t territory;
    uint8_t team;
    float progress; // 0..1
    float rate;
    float start; // window_time
};

// Clear, fog and sky colour at start: red, green, blue, alpha in 0..1.
constexpr float FOG_COLOR_START[4] = {0.5f, 0.9098f, 1.0f, 1.0f};

// The game as the server describes it and the in-game screen's choices.
struct GameState {
    TeamInfo teams[2]; // [0] team A, [1] team B
    uint8_t gamemode;  // GameMode
    // Packed records: aligned so that their floats are (handlers point at the bases).
    alignas(4) CtfState ctf_state;
    alignas(4) TcState tc_state;
    TcProgress tc_progress;
    // 1 from map start until the state data arrives: the loading screen shows
    // instead of the world.
    int map_loading;
    // Set while the meshes of a newly installed map are on their way, from its
    // whole-map rebuild until every chunk of it has been uploaded (the chunk
    // module writes it). The loading screen stays up meanwhile, so the world
    // appears whole in one frame rather than chunk by chunk.
    int map_meshing;
    uint32_t map_download_size; // compressed bytes received
    uint32_t map_total_size;    // announced size
    // Clear, fog and sky colour: red, green, blue, alpha in 0..1. Set by the
    // server's state data and fog packets, drawn by the renderer.
    float fog_color[4];
    // The in-game screen's side and weapon choice: 0 none, 1 team, 2 weapon. The
    // state data opens the team choice; the in-game keys answer it.
    int selection_screen;
    // The side picked on the team screen before joining (0, 1 or 255).
    unsigned char pending_team;
    // The local player's last damage and death, for the HUD.
    float damage_time;           // window_time of the last hit by another player
    float damage_source[2];      // where that hit came from: render x, z
    float death_time;            // window_time of the last death
    uint8_t respawn_delay;       // seconds from death_time to the respawn
    int respawn_countdown_shown; // last countdown value shown; -1 after a death
    // What the death camera says about the last death ("Killed by Bot Amber
    // (Rifle, headshot)"); empty when nobody is to blame (a team change).
    char death_line[64];
};
extern GameState gamestate;
// Back to the start of the program: teams "Blue" (0, 0, 255) and "Green"
// (0, 255, 0), capture the flag with empty records, no map loading, the sky
// fog colour, no selection screen, no damage or death (damage_time -1000,
// countdown -1).
void gamestate_reset();

// Whether the world can be shown: no map download and no first meshes waited for.
inline bool gamestate_world_shown() { return !gamestate.map_loading && !gamestate.map_meshing; }

// The team colour of team 0 or 1 as r, g, b bytes; black for any other team.
void gamestate_team_color(int team, uint8_t rgb[3]);
// The same packed, red in the low byte (chat and notification colours).
uint32_t gamestate_team_color_packed(int team);
// The name a side is shown by: the team's name for 0 and 1, else "Spectator".
const char* gamestate_team_name(int team);

// Notes the local player's death for the death camera: by the player
// killer_id (the local id for a death of its own doing) with a kill kind of
// the kill-action packet, the killer's weapon read from its slot now.
void gamestate_record_death(int killer_id, int kind);

// Full magazine and reserve of a weapon, as the shared gun rules give them;
// 0 and 0 for any other value.
void gamestate_weapon_ammo(int weapon, int* magazine, int* reserve);

// Puts a map that has arrived (a file opened offline, a finished transfer) in
// play: replaces the map with the VXL data under the map lock, queues the whole
// map for re-meshing (gamestate_remesh_all), clears map_loading, stands the
// local player at rest at (256, 63, 256) and turns the camera to first person.
// False when the data is damaged: the columns decoded before the damage stay,
// the rest is solid, and the map is in play all the same.
bool gamestate_install_map(const unsigned char* data, size_t length);
// The rest of that for a map already put in place of block_map (a file
// decoded ahead: map_file_install_prefetched): queues it for re-meshing,
// clears map_loading, stands the local player and turns the camera.
void gamestate_install_replaced_map();
// The map part of that alone, for a map the server sent: replaces the map under
// the map lock and queues it for re-meshing; players, camera and map_loading
// are left to the caller. Same result as gamestate_install_map.
bool gamestate_replace_map(const unsigned char* data, size_t length);
// Queues every chunk of the map for re-meshing. Set by app (the chunk module's
// chunk_rebuild_all); empty, nothing is queued.
extern void (*gamestate_remesh_all)();
