// The big map and the minimap with their markers: tracers, the game mode's
// intel, bases and territories, the players one may see, and the camera.

#include "core/keys.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "render/context.h"
#include "render/font.h"
#include "render/texture.h"
#include "ui/hud_draw.h"
#include "ui/hud_logic.h"

#include <cmath>
#include <mutex>

namespace {

constexpr float QUARTER_TURN = 1.57075f;
constexpr float HALF_TURN = 3.1415f;

// The square (0 .. 7, 64 blocks each) of a map coordinate. A free camera may
// fly off the map; beyond it (or not a number) counts as the nearest edge, so
// no conversion ever sees a value out of range.
int grid_square(float coordinate) {
    if (!(coordinate >= 0.0f)) return 0;
    if (coordinate >= 448.0f) return 7;
    return static_cast<int>(coordinate / 64.0f);
}

// Where map points go on screen. A map point (x, y) is the map's x and y; for
// players, tracers and the camera that is their render x and z.
struct MapView {
    bool big;
    float left, top; // big map: its top-left corner
    float ox, oy;    // minimap: the map window's corner
    float w, sy;

    void place(float x, float y, float* px, float* py) const {
        if (big) {
            *px = left + sy * x;
            *py = top - sy * y;
        } else {
            *px = w - 143 * sy + sy * (x - ox);
            *py = sy * (585 - (y - oy));
        }
    }
    // Players and tracers beyond the minimap's window are not shown.
    bool shows(float x, float y) const { return big || minimap_inside(x - ox, y - oy); }
    void marker(const Texture* texture, float x, float y, float angle, float size) const {
        float px, py;
        place(x, y, &px, &py);
        texture_draw_rotated(texture, px, py, size * sy, size * sy, angle);
    }
};

void set_team_color_scaled(int team, float scale) {
    uint8_t rgb[3];
    gamestate_team_color(team, rgb);
    render_set_color(rgb[0] / 255.0f * scale, rgb[1] / 255.0f * scale, rgb[2] / 255.0f * scale);
}

// Mode markers stay on the minimap: far ones sit on its border.
void mode_marker(const MapView& v, const Texture* texture, float x, float y) {
    if (!v.big) minimap_clamp(v.ox, v.oy, &x, &y);
    v.marker(texture, x, y, 0, 12);
}

void draw_mode_markers(const MapView& v) {
    if (gamestate.gamemode == GAMEMODE_CTF) {
        for (int team = 0; team < 2; team++) {
            if (!(gamestate.ctf_state.intel_flags & (1 << team))) {
                set_team_color_scaled(team, 1);
                mode_marker(v, &texture_intel, gamestate.ctf_state.intel[team].pos.x,
                            gamestate.ctf_state.intel[team].pos.y);
            }
            const float* base = gamestate.ctf_state.base[team];
            if (base[0] <= 0 && base[1] <= 0) continue; // no base announced yet
            float x = base[0], y = base[1];
            if (!v.big) minimap_clamp(v.ox, v.oy, &x, &y);
            float px, py;
            v.place(x, y, &px, &py);
            set_team_color_scaled(team, 0.94f);
            rect_draw(px - 6 * v.sy, py + 6 * v.sy, 12 * v.sy, 12 * v.sy);
            render_set_color(1, 1, 1);
            v.marker(&texture_medical, x, y, 0, 12);
        }
    } else if (gamestate.gamemode == GAMEMODE_TC) {
        for (int i = 0; i < gamestate_territory_count(); i++) {
            const Territory& t = gamestate.tc_state.territory[i];
            set_team_color_scaled(t.team, 0.94f);
            mode_marker(v, &texture_command, t.x, t.y);
        }
    }
    render_set_color(1, 1, 1);
}

float look_angle(Vec3f look) {
    return -std::atan2(look.z, look.x) - QUARTER_TURN;
}

void draw_tracers(const MapView& v) {
    std::lock_guard<std::mutex> guard(tracer_list.lock);
    for (unsigned i = 0; i < tracer_list.count; i++) {
        const Tracer& t = tracer_list.elements[i];
        if (!v.shows(t.pos.x, t.pos.z)) continue;
        v.marker(&texture_tracer, t.pos.x, t.pos.z, look_angle(t.dir), 15);
    }
}

void draw_players(const MapView& v) {
    const int own_team = players[local_player_id].team;
    const bool free_camera = camera.mode == CAM_FREE;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (!p.connected || !p.alive) continue;
        const bool local = id == local_player_id;
        bool shown;
        if (v.big)
            shown = !local && p.team != TEAM_SPECTATOR && (p.team == own_team || free_camera);
        else
            shown = p.team == own_team || (free_camera && (local || p.team != TEAM_SPECTATOR));
        if (!shown) continue;
        if (!v.big && local) {
            // The minimap's middle is where the camera is, looking its way.
            render_set_color_bytes(0, 255, 255);
            v.marker(&texture_player, camera.position.x, camera.position.z, camera.yaw + HALF_TURN, 12);
            continue;
        }
        if (!v.shows(p.position.x, p.position.z)) continue;
        set_team_color_scaled(p.team, 1);
        v.marker(&texture_player, p.position.x, p.position.z, look_angle(p.look_dir), 12);
    }
    render_set_color(1, 1, 1);
}

void draw_big_map(const HudFrame& f) {
    const float sy = f.sy;
    // 513, not 512: the map sits half a unit left of the centre.
    const MapView v = {true, (f.w - 513 * sy) / 2, 556.5f * sy, 0, 0, f.w, sy};
    texture_draw(&texture_map, v.left, v.top, 512 * sy, 512 * sy);
    font_type = FONT_TERMINAL;
    char label[2] = {0, 0};
    for (int k = 0; k < 8; k++) {
        label[0] = static_cast<char>('A' + k);
        hud_text_centred(label, v.left + (32 + 64.0f * static_cast<float>(k)) * sy, v.top + 8 * sy, 8 * sy);
        label[0] = static_cast<char>('1' + k);
        hud_text_centred(label, v.left - 8 * sy, v.top - (28 + 64.0f * static_cast<float>(k)) * sy, 8 * sy);
    }
    font_type = FONT_FIXEDSYS;
    draw_tracers(v);
    draw_mode_markers(v);
    draw_players(v);
    render_set_color(0, 1, 1);
    v.marker(&texture_player, camera.position.x, camera.position.z, camera.yaw + HALF_TURN, 12);
    render_set_color(1, 1, 1);
}

void draw_minimap(const HudFrame& f) {
    const float sy = f.sy, w = f.w;
    const MapView v = {false, 0, 0, camera.position.x - 64, camera.position.z - 64, w, sy};
    // The grid square the camera is in, in the local side's colour.
    const char square[3] = {static_cast<char>('A' + grid_square(camera.position.x)),
                            static_cast<char>('1' + grid_square(camera.position.z)), 0};
    set_team_color_scaled(players[local_player_id].team, 1);
    hud_text_centred(square, w - 79 * sy, 456 * sy, 20 * sy);
    render_set_color(0, 0, 0);
    rect_draw(w - 144 * sy, 586 * sy, 130 * sy, 130 * sy);
    render_set_color(1, 1, 1);
    texture_draw_region(&texture_map, w - 143 * sy, 585 * sy, 128 * sy, 128 * sy, v.ox / 512, v.oy / 512, 0.25f,
                        0.25f);
    draw_tracers(v);
    draw_mode_markers(v);
    draw_players(v);
}

} // namespace

void hud_draw_maps(const HudFrame& f) {
    render_set_color(1, 1, 1);
    if (key_state[ACTION_VIEW_MAP])
        draw_big_map(f);
    else
        draw_minimap(f);
}
