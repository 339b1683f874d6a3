// Keyframes from and into the records the handlers keep.
#include "net/demo.h"

#include "core/chat.h"
#include "core/coords.h"
#include "core/notification.h"
#include "game/camera.h"
#include "game/client_state.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/handlers.h"
#include "world/blocks.h"
#include "world/map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

// Times before this are "never" (the game state starts its damage at -1000).
constexpr float NEVER = -100.0f;

// Gives the seconds since an event, with -1 as the mark for "never happened". With now at 50, a
// time of 47 gives 3 and a time of -1000 gives -1.
float age_of(float time, float now) {
    return time < NEVER ? -1.0f : now - time;
}

// Undoes age_of, possibly against another clock reading: what was 3 s old at capture is 3 s old
// again at restore. Negative, infinite and NaN ages all become -1000, which age_of reads as
// "never" again.
float time_of(float age, float now) {
    return !(age >= 0) || !std::isfinite(age) ? -1000.0f : now - age; // NaN too
}

void put3(float out[3], Vec3f v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

Vec3f get3(const float v[3]) {
    return {v[0], v[1], v[2]};
}

// Rounds to the nearest step and clamps, so 0.5 becomes 127.5 and then 128. The restore divides by
// 255, so a channel that began as a byte comes back as the same byte.
uint8_t byte_of(float unit) {
    const float v = std::round(unit * 255.0f);
    if (!(v >= 0)) return 0; // NaN too
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Copies at most size - 1 bytes and then ends the string, so size must be at least 1 or the
// subtraction wraps. Bytes after the terminator keep their old content.
void copy_text(char* out, size_t size, const std::string& text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Holds the shared lock just for the encoding and lets it go on return, so the caller can replace
// the map afterwards while still holding the bytes of the old one.
BlockMapBytes current_map_vxl() {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    BlockMapBytes out = blockmap_encode_whole(&block_map);
    if (!out.data) PM_OUT_OF_MEMORY();
    return out;
}

bool finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A keyframe comes from a file, as a server's packets come from outside:
// points the handlers would refuse are put back to where a fresh game state
// has them (net/handlers.h).
void keep_points_on_map() {
    CtfState& ctf = gamestate.ctf_state;
    for (int team = 0; team < 2; team++) {
        auto& at = ctf.intel[team].pos;
        // While a team's bit in intel_flags is set, the intel is with a carrier (see
        // read_PacketIntelPickup) and pos is not a resting place, so it is neither tested nor
        // zeroed.
        if (!(ctf.intel_flags & (1u << team)) && !handlers_point_ok(at.x, at.y, at.z)) at.x = at.y = at.z = 0;
        float* base = ctf.base[team];
        if (!handlers_point_ok(base[0], base[1], base[2])) base[0] = base[1] = base[2] = 0;
    }
    for (Territory& t : gamestate.tc_state.territory)
        if (!handlers_point_ok(t.x, t.y, t.z)) t.x = t.y = t.z = 0;
}

// A player whose place, look or speed could not come from the game.
bool player_ok(const DemoPlayer& d) {
    constexpr float SPEED_MAX = 64.0f; // blocks a step, far past any fall
    // The speed limit holds for each axis by itself: (64, 64, 64) passes although its length is
    // about 111.
    return handlers_point_ok(d.position[0], d.position[1], d.position[2]) &&
           handlers_direction_ok(d.orientation[0], d.orientation[1], d.orientation[2]) && finite3(d.velocity) &&
           std::fabs(d.velocity[0]) <= SPEED_MAX && std::fabs(d.velocity[1]) <= SPEED_MAX &&
           std::fabs(d.velocity[2]) <= SPEED_MAX;
}

} // namespace

DemoView demo_view_capture() {
    DemoView v;
    const Player& p = players[local_player_id];
    v.player_id = local_player_id;
    v.camera_mode = static_cast<uint8_t>(camera.mode);
    v.tool = p.tool;
    v.keys = p.keys;
    v.buttons = p.buttons;
    put3(v.position, render_to_map_point(p.position));
    put3(v.orientation, render_to_map_dir(p.look_dir));
    const CameraView view = camera_view();
    // The camera is recorded as an eye point and a unit direction, so the line from eye to centre
    // is divided by its length below.
    const Vec3f d = {view.centre.x - view.eye.x, view.centre.y - view.eye.y, view.centre.z - view.eye.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // An overview camera, or an eye that sits on its centre, gets the fixed direction (0, -1, 0).
    // Testing !(len > 0) catches a NaN length as well as zero, so the divisions run with a
    // positive length.
    const Vec3f unit = view.overview || !(len > 0) ? Vec3f{0, -1, 0} : Vec3f{d.x / len, d.y / len, d.z / len};
    put3(v.camera_position, render_to_map_point(view.eye));
    put3(v.camera_direction, render_to_map_dir(unit));
    return v;
}

// Gathers the globals into one record that does not depend on the clock: event times are stored as
// ages against now, so now must come from the same clock that stamped them. Places and directions
// are converted from render to map coordinates on the way in.
DemoKeyframe demo_state_capture(float now) {
    DemoKeyframe k;
    DemoGame& g = k.game;
    g.local_player_id = local_player_id;
    g.gamemode = gamestate.gamemode;
    for (int t = 0; t < 2; t++) {
        const TeamInfo& team = gamestate.teams[t];
        // strnlen stops at the end of the array, so a name that fills it without a terminator is
        // still read within bounds.
        g.teams[t] = {std::string(team.name, strnlen(team.name, sizeof team.name)), team.red, team.green, team.blue};
    }
    for (int i = 0; i < 3; i++) g.fog[i] = byte_of(gamestate.fog_color[i]);
    // Copied as raw bytes, with the length taken from the keyframe's array. The restore copies the
    // same length back, so a change to the layout of either state struct changes what stored bytes
    // mean.
    std::memcpy(g.ctf, &gamestate.ctf_state, sizeof g.ctf);
    std::memcpy(g.tc, &gamestate.tc_state, sizeof g.tc);
    const TcProgress& bar = gamestate.tc_progress;
    g.progress_territory = bar.territory;
    g.progress_team = bar.team;
    g.progress = bar.progress;
    g.progress_rate = bar.rate;
    // A bar whose start and rate are both 0 counts as not set and gets age -1, which makes the
    // restore skip it.
    g.progress_age = bar.start == 0 && bar.rate == 0 ? -1.0f : now - bar.start;
    g.health = local_player.health;
    g.blocks = local_player.blocks;
    g.grenades = local_player.grenades;
    g.ammo = local_player.ammo;
    g.ammo_spare = local_player.ammo_spare;
    g.reloading = local_player.reloading;
    g.damage_age = age_of(gamestate.damage_time, now);
    g.damage_source[0] = gamestate.damage_source[0];
    g.damage_source[1] = gamestate.damage_source[1];
    // Here "none" is a death_time of 0 or less, unlike damage_time with its -1000, which is why
    // age_of is not used.
    g.death_age = gamestate.death_time > 0 ? now - gamestate.death_time : -1.0f;
    g.respawn_delay = gamestate.respawn_delay;
    // A notice is kept just while it still shows: one of 5 s begun at 10 is stored at 14 with age
    // 4 and left out at 15. The restore takes an empty text to mean no notice.
    if (notification.duration > 0 && now - notification.start < notification.duration) {
        g.notice_text = notification.text;
        g.notice_color = notification.color;
        g.notice_age = now - notification.start;
        g.notice_duration = notification.duration;
    }

    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        // Unused slots are left out, so the list may have gaps and each entry carries its own id.
        if (!p.connected) continue;
        DemoPlayer d;
        d.id = static_cast<uint8_t>(id);
        d.flags = static_cast<uint8_t>((p.alive ? DEMO_PLAYER_ALIVE : 0) | (p.in_air ? DEMO_PLAYER_IN_AIR : 0) |
                                       (p.in_water ? DEMO_PLAYER_IN_WATER : 0));
        d.team = p.team;
        d.weapon = p.weapon;
        d.tool = p.tool;
        d.keys = p.keys;
        d.buttons = p.buttons;
        std::memcpy(d.color, p.color, 3);
        d.kills = p.kills;
        d.mag_ammo = p.mag_ammo;
        d.spare_ammo = p.spare_ammo;
        put3(d.position, render_to_map_point(p.position));
        put3(d.velocity, render_to_map_dir(p.velocity));
        put3(d.orientation, render_to_map_dir(p.look_dir));
        d.name = std::string(p.name, strnlen(p.name, sizeof p.name));
        k.players.push_back(std::move(d));
    }

    // Lines are stored from index 0 on, newest first within a channel. The restore relies on that
    // order when it walks the list backwards.
    for (uint8_t channel = 0; channel < 2; channel++)
        for (const ChatLine& line : chat_history[channel]) {
            if (!line.text[0]) continue;
            k.chat.push_back({channel, line.color, now - line.time, line.text});
        }
    k.has_view = true;
    k.view = demo_view_capture();
    return k;
}

// Rebuilds the live state from a keyframe and then swaps the map; the result tells whether
// map_replace succeeded. The reset comes first, so whatever the keyframe has no entry for keeps
// what client_state_reset leaves. The recorded view in k is not applied here.
bool demo_state_restore(const DemoKeyframe& k, const uint8_t* vxl, size_t vxl_size, float now) {
    client_state_reset();
    const DemoGame& g = k.game;
    local_player_id = g.local_player_id;
    gamestate.gamemode = g.gamemode;
    for (int t = 0; t < 2; t++) {
        TeamInfo& team = gamestate.teams[t];
        copy_text(team.name, sizeof team.name, g.teams[t].name);
        team.red = g.teams[t].red;
        team.green = g.teams[t].green;
        team.blue = g.teams[t].blue;
    }
    for (int i = 0; i < 3; i++) gamestate.fog_color[i] = g.fog[i] / 255.0f;
    std::memcpy(&gamestate.ctf_state, g.ctf, sizeof g.ctf);
    std::memcpy(&gamestate.tc_state, g.tc, sizeof g.tc);
    // Has to follow both copies above, since it checks the points they have just written.
    keep_points_on_map();
    // An age of -1 means no bar was stored. Otherwise progress is held to 0..1, so 1.7 becomes 1,
    // and an age of 2 at now = 100 gives a start of 98.
    if (g.progress_age >= 0 && std::isfinite(g.progress_age) && std::isfinite(g.progress_rate))
        gamestate.tc_progress = {g.progress_territory, g.progress_team,
                                 g.progress >= 0.0f ? std::min(g.progress, 1.0f) : 0.0f, // NaN too
                                 g.progress_rate, now - g.progress_age};
    local_player.health = g.health;
    local_player.blocks = g.blocks;
    local_player.grenades = g.grenades;
    local_player.ammo = g.ammo;
    local_player.ammo_spare = g.ammo_spare;
    local_player.reloading = g.reloading != 0;
    gamestate.damage_time = time_of(g.damage_age, now);
    gamestate.damage_source[0] = g.damage_source[0];
    gamestate.damage_source[1] = g.damage_source[1];
    if (g.death_age >= 0 && std::isfinite(g.death_age)) gamestate.death_time = now - g.death_age;
    gamestate.respawn_delay = g.respawn_delay;
    if (!g.notice_text.empty()) {
        copy_text(notification.text, sizeof notification.text, g.notice_text);
        notification.color = g.notice_color;
        // Back-dating the start lets the notice run on from where it was: 5 s long and 4 s old
        // leaves 1 s to show.
        notification.start = now - g.notice_age;
        notification.duration = g.notice_duration;
    }

    for (const DemoPlayer& d : k.players) {
        // One refused entry costs just that player; the others are still restored.
        if (!player_ok(d)) continue;
        Player& p = players[d.id];
        p.connected = 1;
        p.alive = (d.flags & DEMO_PLAYER_ALIVE) ? 1 : 0;
        p.in_air = (d.flags & DEMO_PLAYER_IN_AIR) ? 1 : 0;
        p.in_water = (d.flags & DEMO_PLAYER_IN_WATER) ? 1 : 0;
        p.team = d.team;
        p.weapon = d.weapon;
        p.tool = d.tool;
        p.keys = d.keys;
        p.buttons = d.buttons;
        std::memcpy(p.color, d.color, 3);
        p.kills = d.kills;
        p.mag_ammo = d.mag_ammo;
        p.spare_ammo = d.spare_ammo;
        // Both copies of the position start equal, as do both copies of the look direction below,
        // so nothing is left over from the slot's former place.
        p.position = p.smooth_pos = map_to_render_point(get3(d.position));
        p.velocity = map_to_render_dir(get3(d.velocity));
        p.look_dir = p.look_dir_drawn = map_to_render_dir(get3(d.orientation));
        copy_text(p.name, sizeof p.name, d.name);
    }

    // Oldest first, so each channel ends newest at the top as chat_add leaves it.
    for (int i = static_cast<int>(k.chat.size()) - 1; i >= 0; i--) {
        const DemoChatLine& line = k.chat[static_cast<size_t>(i)];
        ChatLine* lines = chat_history[line.channel];
        // Moves the channel down by one and drops its last line, freeing index 0. For stored lines
        // A (newest) and B, B goes in first and is pushed to index 1 when A arrives.
        std::memmove(&lines[1], &lines[0], sizeof(ChatLine) * (CHAT_LINES - 1));
        copy_text(lines[0].text, sizeof lines[0].text, line.text);
        lines[0].color = line.color;
        lines[0].time = now - line.age;
    }
    gamestate.map_loading = 0;
    gamestate.selection_screen = 0;

    // Re-mesh only what differs from the map on screen.
    BlockMapBytes shown = current_map_vxl();
    std::vector<uint32_t> old_columns, new_columns;
    const bool comparable = demo_vxl_columns(shown.data.get(), shown.size, DEMO_MAP_COLUMNS, &old_columns) &&
                            demo_vxl_columns(vxl, vxl_size, DEMO_MAP_COLUMNS, &new_columns);
    // Runs whether or not the columns could be indexed: comparable decides how much is re-meshed,
    // not whether the map is replaced.
    const bool whole = map_replace(vxl, vxl_size) != 0;
    if (!comparable) {
        if (gamestate_remesh_all) gamestate_remesh_all();
        return whole;
    }
    if (block_hooks.column_changed) {
        // Each offset list has one entry past the last column, so c + 1 gives the end of column c.
        // A column is reported when its length or its bytes differ; c = 1030 is reported as x = 6,
        // y = 2.
        for (uint32_t c = 0; c < DEMO_MAP_COLUMNS; c++) {
            const uint32_t a = old_columns[c], b = new_columns[c];
            const uint32_t la = old_columns[c + 1] - a, lb = new_columns[c + 1] - b;
            if (la == lb && std::memcmp(shown.data.get() + a, vxl + b, la) == 0) continue;
            block_hooks.column_changed(static_cast<int>(c % 512), static_cast<int>(c / 512));
        }
    }
    return whole;
}
