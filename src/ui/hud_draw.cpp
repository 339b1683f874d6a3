/*
 * Draws the in-game HUD piece by piece, straight from the global game state, with no layout kept
 * between frames. The caller passes a HudFrame with the window's size, the scales and the time,
 * and picks which pieces to draw and in what order; later ones cover earlier ones. Heights count
 * upwards from the bottom of the window, and the y of a text, picture or box is its top edge.
 * Colour and font are global to the renderer: pieces that draw leave white behind them, and
 * FONT_FIXEDSYS if they switched fonts, and text is measured in the font that is current.
 */
#include "ui/hud_draw.h"

#include "core/chat.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/keys.h"
#include "core/notification.h"
#include "base/version.h"
#include "game/camera.h"
#include "game/game_step.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/network.h"
#include "render/context.h"
#include "render/font.h"
#include "render/texture.h"
#include "render/frame_draw.h"
#include "ui/hud_logic.h"
#include "ui/screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* LOADING_CREDIT = "%s - every map, model, picture and sound made by its own tools";
constexpr int CHAT_SHOWN = 6; // lines per channel
// How dark the boxes behind the chat and the kill feed are: their lines are
// in team colours and red, which need a dark ground to read on the bright
// sky as on the grass.
constexpr float SHADOW_ALPHA = 0.85f;
// The tops of the selection prompts, in sy units: the team choice's below
// the figures on the overview; the weapon choice's, and the team choice's in
// a game, between the crosshair and the figures or guns, clear of the health
// and ammunition at the bottom and of the guns as they turn (their near ends
// sweep the bottom of the window).
constexpr float SELECTION_PROMPT_Y = 61, SELECTION_PROMPT_RAISED_Y = 266;

// Team colour for names and markers; `white_for_others` gives players of no
// side white text instead of black.
void set_team_color(int team, bool white_for_others) {
    if (white_for_others && team != TEAM_A && team != TEAM_B) {
        render_set_color(1, 1, 1);
        return;
    }
    uint8_t rgb[3];
    gamestate_team_color(team, rgb);
    render_set_color_bytes(rgb[0], rgb[1], rgb[2]);
}

// The scope picture of a weapon: the rifle's for anything unknown.
const Texture* scope_texture(int weapon) {
    switch (weapon) {
    case WEAPON_SMG: return &texture_smg;
    case WEAPON_SHOTGUN: return &texture_shotgun;
    default: return &texture_semi;
    }
}

// Falls back to the rifle's picture for unknown weapons, as scope_texture does, so the two agree.
const Texture* ammo_texture(int weapon) {
    switch (weapon) {
    case WEAPON_SMG: return &texture_smgammo;
    case WEAPON_SHOTGUN: return &texture_shotgunammo;
    default: return &texture_semiammo;
    }
}

// Draws either the scope or the crosshair, never both. For the own player the time of the last
// shot comes from local_player, for others from their Player record.
void draw_scope_or_crosshair(const HudFrame& f, const Player& p, bool own) {
    if (p.tool == TOOL_GUN && (p.buttons & BUTTON_SECONDARY) && p.alive) {
        const float last_shot = own ? local_player.last_shot : p.shot_time;
        // The zoom depends on the time since the last shot, measured against the weapon's delay
        // between shots.
        const float zoom = scope_zoom(f.now, last_shot, weapon_stats(p.weapon).delay);
        const Texture* picture = scope_texture(p.weapon);
        const ScopeLayout s = scope_layout(f.w, f.h, picture->width, picture->height, zoom);
        render_set_color(1, 1, 1);
        texture_draw(picture, s.x, s.top, s.width, s.height);
        // The window beyond the picture continues its outermost texel columns.
        const float texel = picture->width > 0 ? 1.0f / static_cast<float>(picture->width) : 1.0f;
        if (s.left_width > 0) texture_draw_region(picture, 0, s.top, s.left_width, s.height, 0, 0, texel, 1);
        if (s.right_width > 0)
            texture_draw_region(picture, s.right_x, s.top, s.right_width, s.height, 1 - texel, 0, texel, 1);
        return;
    }
    render_set_color(1, 1, 1);
    // y is the top edge, hence the plus: at a height of 1080 the picture runs from 548 down to
    // 532, centred on 540.
    texture_draw(&texture_target, (f.w - 16) / 2, (f.h + 16) / 2, 16, 16);
}

// A short X around the crosshair after the local player's shot hit an enemy.
void draw_hit_marker(const HudFrame& f) {
    // The negated test also returns when the time is NaN, and the second drops a hit time that
    // lies ahead of the clock.
    if (!(f.now - tool_state.hit_time < HIT_MARKER_SECONDS) || f.now < tool_state.hit_time) return;
    const float cx = f.w / 2, cy = f.h / 2;
    constexpr float NEAR = 6, LENGTH = 7, WIDTH = 2; // pixels, like the crosshair
    for (int k = 0; k < 4; k++) {
        // A quarter of pi plus quarter turns: the four bars point at 45, 135, 225 and 315 degrees.
        const float a = 0.785398f + 1.570796f * static_cast<float>(k);
        // texture_draw_rotated places by the centre. At 6 + 3.5 = 9.5 pixels out, a bar of 7
        // covers 6 to 13 and leaves the aiming point free.
        const float r = NEAR + LENGTH / 2;
        const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        // Dark under light, so it shows on sky and snow alike.
        render_set_color(0, 0, 0);
        // Two pixels longer and wider than the light bar, which leaves a dark rim of one pixel all
        // round.
        texture_draw_rotated(&texture_white, x, y, LENGTH + 2, WIDTH + 2, a);
        render_set_color(1, 1, 1);
        texture_draw_rotated(&texture_white, x, y, LENGTH, WIDTH, a);
    }
}

// Turns a picture around the crosshair towards the source of the last damage, for half a second
// after it.
void draw_hit_indicator(const HudFrame& f) {
    if (f.now - gamestate.damage_time > 0.5f) return;
    const Vec3f look = players[local_player_id].look_dir;
    // The second atan2 is the direction from the source to the viewer; the half turn added
    // reverses it. Looking along +x at a source straight ahead gives 0 - 3.1416 + 3.1415, about 0,
    // so the picture stands unturned. damage_source holds x and z only.
    const float angle =
        std::atan2(look.z, look.x) -
        std::atan2(camera.position.z - gamestate.damage_source[1], camera.position.x - gamestate.damage_source[0]) +
        3.1415f;
    render_set_color(1, 1, 1);
    texture_draw_rotated(&texture_indicator, f.w / 2, f.h / 2, 200, 200, angle);
}

// Only the own player's health is a real figure; anyone else reads 100 while alive and 0 when
// dead.
void draw_health(const HudFrame& f, const Player& p, bool own) {
    int value;
    if (own)
        value = p.alive ? local_player.health : 0;
    else
        value = p.alive ? 100 : 0;
    // 30 itself is already red.
    if (value > 30)
        render_set_color(1, 1, 1);
    else
        render_set_color(1, 0, 0);
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    // The number ends at the middle of the window and the icon begins there, so the pair stays put
    // however many digits there are.
    hud_text_right(text, f.w / 2, 53 * f.sy, 53 * f.sy);
    render_set_color(1, 1, 1);
    texture_draw(&texture_health, f.w / 2, 44 * f.sy, 32 * f.sy, 32 * f.sy);
}

// The count for the tool in hand, at the lower right. Tools without a count draw nothing: the
// default case returns before icon, which it leaves unset, is used.
void draw_tool_count(const HudFrame& f, const Player& p, bool own) {
    char text[32];
    const Texture* icon;
    float offset = 0;
    bool empty = false;
    switch (p.tool) {
    case TOOL_GUN: {
        const int magazine = own ? local_player.ammo : p.mag_ammo;
        const int reserve = own ? local_player.ammo_spare : p.spare_ammo;
        std::snprintf(text, sizeof text, "%i-%i", magazine, reserve);
        // Only the magazine counts: "0-30" is red although there are rounds in reserve.
        empty = magazine == 0;
        icon = ammo_texture(p.weapon);
        break;
    }
    case TOOL_GRENADE:
        // For other players a fixed 3 is shown, and a fixed 50 for blocks below.
        std::snprintf(text, sizeof text, "%i", own ? local_player.grenades : 3);
        icon = &texture_grenade;
        break;
    // The spade shows the block count too, but without the shift that makes room for the palette.
    case TOOL_SPADE:
    case TOOL_BLOCK:
        std::snprintf(text, sizeof text, "%i", own ? local_player.blocks : 50);
        icon = &texture_block;
        // Room for the palette beside the block count.
        if (p.tool == TOOL_BLOCK) offset = std::trunc(64 * f.sy);
        break;
    default: return;
    }
    if (empty)
        render_set_color(1, 0, 0);
    else
        render_set_color(1, 1, 0);
    // Number and icon meet here. With a width of 800 and sy of 1 it is 756 and the icon ends at
    // 788; with a block in hand it is 692, and the icon ends at 724, short of the palette's left
    // edge at 736.
    const float left = f.w - 44 * f.sy - offset;
    hud_text_right(text, left, 53 * f.sy, 53 * f.sy);
    texture_draw(icon, left, 44 * f.sy, 32 * f.sy, 32 * f.sy);
}

void draw_palette(const HudFrame& f, const Player& p) {
    if (p.tool != TOOL_BLOCK) return;
    int column, row;
    // A colour that is not in the palette gets no highlight, but the palette is still drawn.
    if (palette_find(p.color, &column, &row)) {
        // The highlight behind the chosen cell blinks every quarter second.
        const unsigned c = (static_cast<int>(4 * f.now) & 1) ? 255 : 0;
        render_set_color_bytes(c, c, c);
        // Cells are 8 units apart. The first gives w - 65 and a top of 65, one unit outside the
        // palette's own corner at w - 64 and 64. The palette is drawn afterwards, over the
        // highlight.
        rect_draw(f.w + (8.0f * static_cast<float>(column) - 65) * f.sy,
                  (65 - 8.0f * static_cast<float>(row)) * f.sy, 8 * f.sy, 8 * f.sy);
    }
    render_set_color(1, 1, 1);
    texture_draw(&texture_palette, f.w - 64 * f.sy, 64 * f.sy, 64 * f.sy, 64 * f.sy);
}

// Each team's score text ("3-10"); false in a mode that keeps no score.
bool score_text(int team, char* text, size_t size) {
    if (gamestate.gamemode == GAMEMODE_CTF) {
        std::snprintf(text, size, "%i-%i", gamestate.ctf_state.score[team], gamestate.ctf_state.capture_limit);
        return true;
    }
    if (gamestate.gamemode == GAMEMODE_TC) {
        // Holding 3 of 5 territories gives "3-5"; the count is made anew on each call.
        int owned = 0;
        for (int i = 0; i < gamestate_territory_count(); i++)
            if (gamestate.tc_state.territory[i].team == team) owned++;
        std::snprintf(text, size, "%i-%i", owned, gamestate_territory_count());
        return true;
    }
    // The text is left untouched here, so callers must look at the result before using it.
    return false;
}

// The score board's places this frame: clear of the overview's logo, which
// shows in the overview camera.
ScoreBoardLayout score_layout(const HudFrame& f) {
    // A score width of 0 tells the layout that there is no score to make room for.
    float score_width[2] = {0, 0}, name_width[2];
    char text[32];
    for (int team = 0; team < 2; team++) {
        // The sizes 53 and 18 must match those hud_draw_score_board draws with, and the same font
        // must be current, or the places will not fit the text.
        if (score_text(team, text, sizeof text)) score_width[team] = font_text_width(text, 53 * f.sy);
        name_width[team] = font_text_width(gamestate.teams[team].name, 18 * f.sy);
    }
    return score_board_layout(f.w, f.sy, score_width, name_width, camera.mode == CAM_OVERVIEW);
}

struct ControlRow {
    const char* label;
    const char* key;
};
// What the overview shows new players: the default keys, not the bindings.
constexpr ControlRow CONTROLS[] = {
    {"Movement", "W S A D"},  {"Fire", "L. Mouse"},       {"Gunsight", "R. Mouse"}, {"Weapons", "1-4/Wheel"},
    {"Reload", "R"},          {"Jump", "Space"},          {"Crouch", "CTRL"},       {"Sneak", "V"},
    {"Sprint", "SHIFT"},      {"View Score", "TAB"},      {"Map", "M"},             {"Change Team", ","},
    {"Change Weapon", "."},   {"Global Chat", "T"},       {"Team Chat", "Y"},       {"Color Select", "Arrow Keys"},
    {"Grab Color", "E"},      {"Quit", "ESC"},
};

} // namespace

void hud_text_centred(const char* text, float x, float y, float size) {
    font_text_draw(text, x - font_text_width(text, size) / 2, y, size);
}

// x is the right edge here, so text placed with this grows to the left.
void hud_text_right(const char* text, float x, float y, float size) {
    font_text_draw(text, x - font_text_width(text, size), y, size);
}

void hud_text_outlined(const char* text, float x, float y, float size, uint32_t color, bool outline) {
    if (outline) {
        // A dark shadow a pixel or so down and right keeps the strokes apart
        // from whatever lies behind, and the colour is lightened towards white
        // so that a dark team colour still stands out from the dark box.
        const float d = std::max(1.0f, std::floor(size / 8));
        // The offset grows with the text: size 24 gives 3 pixels, size 8 gives 1, and smaller text
        // is held at 1. The shadow goes first so that the text lies over it.
        render_set_color(0, 0, 0);
        font_text_draw(text, x + d, y - d, size);
        uint32_t light = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t c = (color >> shift) & 0xFF;
            // Each channel moves halfway to 255: 0 becomes 127, 100 becomes 177 and 255 stays.
            // Bits above the lowest 24 are not carried over.
            light |= (c + (255 - c) / 2) << shift;
        }
        color = light;
    }
    render_set_color_packed(color);
    font_text_draw(text, x, y, size);
}

// Draws the traffic history as bars, oldest at the left, with the latest figures written below
// them. The frame is white until the world is shown and black after that.
void hud_draw_network_graph(const HudFrame& f) {
    const float sx = f.sx, sy = f.sy;
    if (!gamestate_world_shown())
        render_set_color(1, 1, 1);
    else
        render_set_color(0, 0, 0);
    rect_draw_outside(8 * sx, 380 * sy, 160 * sy, 160 * sy, 7 * sx, 381 * sy, 162 * sy, 162 * sy);
    font_type = FONT_TERMINAL;
    int most = 0;
    // The largest total in the history sets the scale, so the tallest bar fills the 160 units of
    // the frame.
    for (const NetworkStats& s : traffic_history) most = std::max(most, s.sent + s.received);
    const NetworkStats& last = traffic_history[1];
    char text[48];
    for (int k = 0; k < NETWORK_HISTORY; k++) {
        // The history has its newest entry at index 0, so it is read backwards.
        const NetworkStats& s = traffic_history[NETWORK_HISTORY - 1 - k];
        const float x = 8 * sx + 4.0f * static_cast<float>(k) * sy;
        // The top is given, so the height is added to 220 to keep the foot of each bar at 220: a
        // bar of 100 runs from 320 down.
        auto bar = [&](float height) { rect_draw(x, (height + 220) * sy, 4 * sy, height * sy); };
        auto share = [&](int bytes) {
            // With a peak of 1000, 800 bytes give 128 units. Before there has been any traffic the
            // peak is 0, and the test avoids dividing by it.
            return most > 0 ? static_cast<float>(bytes) / static_cast<float>(most) * 160 : 0.0f;
        };
        // Each figure of the last whole second is written in its bar's colour.
        render_set_color(0, 0, 1);
        // The total goes first and the received part is drawn over its lower end, so the blue left
        // showing on top is the part that was sent.
        bar(share(s.sent + s.received));
        if (k == 0) {
            std::snprintf(text, sizeof text, "out: %i b/s", last.sent);
            font_text_draw(text, 8 * sx + 80 * sy, 212 * sy, 8 * sy);
        }
        render_set_color(0, 1, 0);
        bar(share(s.received));
        if (k == 0) {
            std::snprintf(text, sizeof text, "in: %i b/s", last.received);
            font_text_draw(text, 8 * sx, 212 * sy, 8 * sy);
        }
        render_set_color(1, 0, 0);
        // The ping has a scale of its own, 25 to a unit: 500 gives 20 units, and from 4000 on the
        // bar stays at the frame's full 160. It is drawn last, over the traffic.
        bar(std::min(static_cast<float>(s.ping) / 25, 160.0f));
        if (k == 0) {
            std::snprintf(text, sizeof text, "ping: %i", last.ping);
            font_text_draw(text, 8 * sx, 202 * sy, 8 * sy);
        }
    }
    font_type = FONT_FIXEDSYS;
    render_set_color(1, 1, 1);
}

// While the map downloads: the splash picture, the progress bar from the bytes
// received of those announced, the same in kilobytes, and the credit line.
void hud_draw_loading_screen(const HudFrame& f) {
    const float w = f.w, h = f.h, sy = f.sy;
    render_set_color(1, 1, 1);
    // The splash keeps four to three whatever the window's shape: a height of 900 gives 630 by
    // 840.
    const float splash_h = 0.7f * h, splash_w = splash_h * 4.0f / 3.0f;
    texture_draw(&texture_splash, (w - splash_w) / 2, 560 * sy, splash_w, splash_h);

    // Until the server has announced a size the total is 0, and the bar stays empty instead of
    // dividing by it.
    float p = gamestate.map_total_size > 0
                  ? static_cast<float>(gamestate.map_download_size) / static_cast<float>(gamestate.map_total_size)
                  : 0.0f;
    // A server that sends more than it announced fills the bar, no further.
    p = std::min(p, 1.0f);
    const float bar = 440 * sy, left = (w - bar) / 2, top = 0.25f * h, height = 20 * sy;
    render_set_color_bytes(68, 68, 68);
    // The two parts lie side by side without overlapping: at a quarter done, 330 of the 440 units
    // are grey on the right and 110 yellow on the left.
    texture_draw(&texture_white, left + p * bar, top, bar - p * bar, height);
    render_set_color_bytes(255, 255, 50);
    texture_draw(&texture_white, left, top, p * bar, height);

    char text[64];
    std::snprintf(text, sizeof text, "Loading Map %iKB/%iKB", static_cast<int>(gamestate.map_download_size / 1024),
                  static_cast<int>(gamestate.map_total_size / 1024));
    render_set_color_bytes(69, 69, 69);
    hud_text_centred(text, w / 2, 130 * sy, 27 * sy);

    render_set_color(1, 1, 0);
    font_type = FONT_TERMINAL;
    char credit[128];
    std::snprintf(credit, sizeof credit, LOADING_CREDIT, PITCHMOOR_TITLE);
    font_text_draw(credit, 0, 8 * sy, 8 * sy);
    font_type = FONT_FIXEDSYS;
    render_set_color(1, 1, 1);
}

// The team or weapon choice the keys 1, 2 and 3 answer, each below or above
// what it picks (SELECTION_PROMPT_Y).
void hud_draw_selection_prompts(const HudFrame& f) {
    // 1 is the team choice and 2 the weapon choice; other values have no prompts.
    if (gamestate.selection_screen != 1 && gamestate.selection_screen != 2) return;
    const float w = f.w;
    const bool raised = camera.mode != CAM_OVERVIEW || gamestate.selection_screen == 2;
    const float y = (raised ? SELECTION_PROMPT_RAISED_Y : SELECTION_PROMPT_Y) * f.sy, size = 18 * f.sy;
    char text[64];
    render_set_color(1, 0, 0);
    if (gamestate.selection_screen == 1) {
        std::snprintf(text, sizeof text, "Press 1 to join %s", gamestate.teams[0].name);
        // The teams stand at a quarter and three quarters of the width, over the same columns as
        // on the score board.
        hud_text_centred(text, w / 4, y, size);
        std::snprintf(text, sizeof text, "Press 2 to join %s", gamestate.teams[1].name);
        hud_text_centred(text, 3 * w / 4, y, size);
        // A line lower: long team names reach the middle.
        hud_text_centred("Press 3 to spectate", w / 2, y - 22 * f.sy, size);
    } else {
        for (int weapon = 0; weapon < 3; weapon++) {
            // Weapons count from 0 and the keys from 1, so weapon 0 reads "Press 1" at a quarter
            // of the width, and the others follow at a half and three quarters.
            std::snprintf(text, sizeof text, "Press %i: %s", weapon + 1, weapon_stats(weapon).name);
            hud_text_centred(text, static_cast<float>(weapon + 1) * w / 4, y, size);
        }
    }
    render_set_color(1, 1, 1);
}

// Shown while the score key is down, and without it in the overview camera. Scores and team names
// come first, then a row for each player.
void hud_draw_score_board(const HudFrame& f) {
    if (!key_state[ACTION_VIEW_SCORE] && camera.mode != CAM_OVERVIEW) return;
    const float w = f.w, sy = f.sy;
    char text[64];
    if (network_connected() && network_joined()) {
        font_type = FONT_TERMINAL;
        render_set_color(1, 0, 0);
        std::snprintf(text, sizeof text, "PING: %ims", network_ping());
        hud_text_centred(text, w / 2, 0.92f * f.h, 8 * sy);
        // Has to be back before score_layout, which measures the scores and names in the current
        // font.
        font_type = FONT_FIXEDSYS;
    }

    const ScoreBoardLayout layout = score_layout(f);
    for (int team = 0; team < 2; team++) {
        set_team_color(team, false);
        if (score_text(team, text, sizeof text)) font_text_draw(text, layout.score_x[team], 487 * sy, 53 * sy);
        // Beside the score, its bottom lines up with the score's; stacked, above it.
        font_text_draw(gamestate.teams[team].name, layout.name_x[team], (layout.stacked ? 509 : 460) * sy, 18 * sy);
    }

    // -1 stands for nobody and matches no player id. A set bit in intel_flags marks that team's
    // intel as carried, so with flags of 2 only the entry for team 1 is read.
    int carriers[2] = {-1, -1};
    if (gamestate.gamemode == GAMEMODE_CTF)
        for (int team = 0; team < 2; team++)
            if (gamestate.ctf_state.intel_flags & (1 << team)) carriers[team] = gamestate.ctf_state.intel[team].carrier;

    int ids[PLAYERS_MAX];
    // The order is settled for the whole list; the loop deals the players out to three columns and
    // so keeps it within each one.
    const int count = score_board_order(ids);
    int rows[3] = {0, 0, 0};
    for (int i = 0; i < count; i++) {
        const int id = ids[i];
        const Player& p = players[id];
        // Team A goes left and team B right; anyone else goes in the middle.
        const int column = p.team == TEAM_A ? 0 : p.team == TEAM_B ? 2 : 1;
        const float x = w * static_cast<float>(column + 1) / 4;
        // Each column counts its own rows: 427, then 409, then 391.
        const float y = (427 - 18.0f * static_cast<float>(rows[column]++)) * sy;
        // Tested first, so the own name stays yellow when dead.
        if (id == local_player_id)
            render_set_color(1, 1, 0);
        else if (p.alive)
            render_set_color(1, 1, 1);
        else
            render_set_color(0.6f, 0.6f, 0.6f);
        // x divides the row: the name ends there, and the id and the kills follow to the right.
        hud_text_right(p.name, x, y, 18 * sy);
        std::snprintf(text, sizeof text, "#%i", id);
        font_text_draw(text, x + 8.82f * sy, y, 18 * sy);
        // Players in the middle column are on neither team and get no kill count.
        if (column != 1) {
            std::snprintf(text, sizeof text, "%i", p.kills);
            font_text_draw(text, x + 44.1f * sy, y, 18 * sy);
        }
        // The icon is 18 units wide and starts 27 left of the name, which leaves a gap of 9.
        if (id == carriers[0] || id == carriers[1])
            texture_draw(&texture_intel, x - font_text_width(p.name, 18 * sy) - 27 * sy, y, 18 * sy, 18 * sy);
    }
    render_set_color(1, 1, 1);
}

void hud_draw_spectator(const HudFrame& f) {
    const bool attached = camera.follow_attached;
    // Applies when following a player, or in the free camera while it is attached to one.
    if (camera.mode != CAM_FOLLOW && !(camera.mode == CAM_FREE && attached)) return;
    const float w = f.w, sy = f.sy;
    // The mask keeps the index within 0 to 255.
    const int followed = camera.follow_id & 0xFF;
    font_type = FONT_TERMINAL;
    // No name is shown when the camera follows the own player.
    if (followed != local_player_id) {
        set_team_color(players[followed].team, true);
        hud_text_centred(players[followed].name, w / 2, 0.25f * f.h, 8 * sy);
    }
    font_type = FONT_FIXEDSYS;
    render_set_color(1, 1, 0);
    // The top edge is the window's own, so this line hangs from the upper border.
    hud_text_centred("Click to switch players", w / 2, f.h, 18 * sy);

    const int n = respawn_countdown(f.now, gamestate.death_time, gamestate.respawn_delay);
    // A negative countdown means there is no respawn to wait for; 0 is still shown.
    if (n >= 0) {
        render_set_color(1, 0, 0);
        char text[32];
        std::snprintf(text, sizeof text, "INSERT COIN:%i", n);
        // When attached, the text sits between 106 and 53, above the line where hud_draw_status
        // puts the health; otherwise it takes that lowest line itself.
        hud_text_centred(text, w / 2, (attached ? 106 : 53) * sy, 53 * sy);
    }
    render_set_color(1, 1, 1);
}

// Tells a dead player how they died, for as long as the respawn countdown runs. It needs the
// player to have joined a team and a death line to be present.
void hud_draw_death(const HudFrame& f) {
    const Player& me = players[local_player_id];
    if (me.alive || !network_joined() || me.team == TEAM_SPECTATOR || !gamestate.death_line[0]) return;
    if (camera.mode != CAM_DEATHFALL && camera.mode != CAM_FOLLOW) return;
    if (respawn_countdown(f.now, gamestate.death_time, gamestate.respawn_delay) < 0) return;
    const float size = 18 * f.sy;
    // hud_text_outlined starts at x, so the centring is worked out here.
    hud_text_outlined(gamestate.death_line, f.w / 2 - font_text_width(gamestate.death_line, size) / 2, 0.72f * f.h,
                      size, 0xFFFFFF, true);
    render_set_color(1, 1, 1);
}

void hud_draw_status(const HudFrame& f, int id) {
    const Player& p = players[id & 0xFF];
    // Decided by the camera, not by id: in first person the figures come from local_player
    // whatever id is passed, and in other cameras from the Player record.
    const bool own = camera.mode == CAM_FIRST_PERSON;
    draw_scope_or_crosshair(f, p, own);
    // The marker and the damage indicator rest on the own player's events and mean nothing in
    // another's view.
    if (own) draw_hit_marker(f);
    if (own) draw_hit_indicator(f);
    draw_health(f, p, own);
    draw_tool_count(f, p, own);
    draw_palette(f, p);
    render_set_color(1, 1, 1);
}

// Draws the chat at the lower left and the kill feed at the upper left. Visibility and widths are
// gathered first, because the boxes must be sized and drawn before the text that lies on them.
void hud_draw_chat(const HudFrame& f) {
    const float sy = f.sy;
    const float size = 8 * sy, base = 0.15f * f.h;
    const bool open = chat_mode != 0;
    const bool shadow = settings.chat_shadow;
    // Set before the measuring below, so that the widths are those of the font drawn with.
    font_type = FONT_TERMINAL;
    bool visible[CHAT_SHOWN], events[CHAT_SHOWN];
    float widest = 0, widest_event = 0;
    // A team or weapon choice in the game stands where the chat lines are:
    // they wait until it closes (or the chat is opened).
    const bool choosing = gamestate.selection_screen != 0 && !open;
    for (int i = 0; i < CHAT_SHOWN; i++) {
        visible[i] = !choosing && chat_line_visible(chat_history[CHAT_MESSAGES][i], f.now, open);
        if (visible[i]) widest = std::max(widest, font_text_width(chat_history[CHAT_MESSAGES][i].text, size));
        // Passed false even while the chat is open: opening it does not bring old events back.
        events[i] = chat_line_visible(chat_history[CHAT_EVENTS][i], f.now, false);
        if (events[i]) widest_event = std::max(widest_event, font_text_width(chat_history[CHAT_EVENTS][i].text, size));
    }
    if (shadow) {
        const int rows = chat_shadow_rows(visible, CHAT_SHOWN, open);
        // An open chat gets a box at least half the window wide, so it does not start out narrow
        // and grow with each letter typed.
        const float width = open ? std::max(widest, f.w / 2) : widest;
        render_set_color(0, 0, 0, SHADOW_ALPHA);
        // Closed with 3 rows, the box starts 6 units above base and is 36 high; the lines start at
        // 0, 10 and 20 below base, and the last ends at 28, inside the box's end at 30. Open, it
        // starts 20 units higher to take in the two input lines.
        if (rows > 0)
            rect_draw(3 * sy, base + (open ? 26 : 6) * sy, width + 16 * sy, 6 * sy + 10 * sy * static_cast<float>(rows),
                      true);
        // The kill feed reads on sky and grass alike with a box of its own.
        const int event_rows = chat_shadow_rows(events, CHAT_SHOWN, false);
        // The box starts at 16 units below the window's top and the first line at 22, the same
        // margin of 6 as the chat's.
        if (event_rows > 0)
            rect_draw(3 * sy, f.h - 16 * sy, widest_event + 16 * sy, 6 * sy + 10 * sy * static_cast<float>(event_rows),
                      true);
    }
    if (open) {
        hud_text_outlined(chat_mode == 2 ? "Team:" : "Global:", 11 * sy, base + 20 * sy, size, 0xFFFFFF, shadow);
        // Two more than the input: one for the underscore that marks the cursor, one to spare
        // beside the terminator.
        char line[sizeof chat_input + 2];
        std::snprintf(line, sizeof line, "%s_", chat_input);
        hud_text_outlined(line, 11 * sy, base + 10 * sy, size, 0xFFFFFF, shadow);
    }
    for (int i = 0; i < CHAT_SHOWN; i++) {
        if (!visible[i]) continue;
        const ChatLine& line = chat_history[CHAT_MESSAGES][i];
        hud_text_outlined(line.text, 11 * sy, base - 10 * sy * static_cast<float>(i), size, line.color, shadow);
    }
    for (int i = 0; i < CHAT_SHOWN; i++) {
        if (!events[i]) continue;
        const ChatLine& line = chat_history[CHAT_EVENTS][i];
        hud_text_outlined(line.text, 11 * sy, f.h - 22 * sy - 10 * sy * static_cast<float>(i), size, line.color,
                          shadow);
    }
    font_type = FONT_FIXEDSYS;
    render_set_color(1, 1, 1);
}

// Draws the logo and the list of default keys. It uses the layout of the score board, so logo and
// scores share the width without meeting.
void hud_draw_controls_overview(const HudFrame& f) {
    const float w = f.w, sy = f.sy;
    render_set_color(1, 1, 1);
    // As wide as the scores beside it leave room for, four by three.
    const ScoreBoardLayout layout = score_layout(f);
    if (layout.logo_width > 0)
        texture_draw(&texture_splash, layout.logo_x, 599 * sy, layout.logo_width, layout.logo_width * 0.75f);
    // The weapon choice's models stand where the list would be: it shows on the team choice.
    if (gamestate.selection_screen == 2) return;
    render_set_color(1, 1, 0);
    hud_text_centred("CONTROLS", w / 2, 420 * sy, 27 * sy);
    render_set_color(1, 1, 1);
    const float space = font_text_width(" ", 18 * sy);
    int k = 0;
    for (const ControlRow& row : CONTROLS) {
        // The 18 rows run from 393 down to 87, so the last one ends at 69; each further row needs
        // 18 units more.
        const float y = (393 - 18.0f * static_cast<float>(k++)) * sy;
        hud_text_right(row.label, w / 2, y, 18 * sy);
        font_text_draw(row.key, w / 2 + space, y, 18 * sy);
    }
}

void hud_draw_capture_bar(const HudFrame& f) {
    CaptureBar bar;
    // The mode is tested first, and bar is read only after capture_bar has returned true and
    // filled it.
    if (gamestate.gamemode != GAMEMODE_TC || !capture_bar(f.now, &bar)) return;
    const float width = 440 * f.sy, left = (f.w - width) / 2, top = 0.25f * f.h, height = 20 * f.sy;
    // A fraction of 0.25 gives the capturer 110 of the 440 units at the left, and the owner keeps
    // the other 330.
    const float taken = bar.fraction * width;
    set_team_color(bar.owner, false);
    texture_draw(&texture_white, left + taken, top, width - taken, height);
    set_team_color(bar.capturer, false);
    texture_draw(&texture_white, left, top, taken, height);
    render_set_color(1, 1, 1);
}

void hud_draw_aim_name(const HudFrame& f) {
    // Any part outside 0 to 3 means no player is aimed at; the test also guards the index into
    // PARTS.
    if (view_target.part < 0 || view_target.part > 3) return;
    static const char* const PARTS[4] = {"torso", "head", "arms", "legs"};
    const Player& target = players[view_target.player_id];
    const int own_team = players[local_player_id].team;
    // An enemy's name is not given away; spectators see everyone's.
    if (target.team != own_team && own_team != TEAM_SPECTATOR) return;
    font_type = FONT_TERMINAL;
    set_team_color(target.team, true);
    char text[64];
    std::snprintf(text, sizeof text, "%s's %s", target.name, PARTS[view_target.part]);
    hud_text_centred(text, f.w / 2, 0.2f * f.h, 8 * f.sy);
    font_type = FONT_FIXEDSYS;
    render_set_color(1, 1, 1);
}

void hud_draw_exit_prompt(const HudFrame& f) {
    if (!exit_confirm) return;
    render_set_color(1, 0, 0);
    hud_text_centred("EXIT GAME? Y/N", f.w / 2, 0.5f * f.h + 53 * f.sy, 53 * f.sy);
    // Taken from the frame's clock and cut to whole seconds: 125.7 reads "2m5s".
    const int seconds = static_cast<int>(f.now);
    char text[64];
    std::snprintf(text, sizeof text, "Playing for %im%is", seconds / 60, seconds % 60);
    // Over the question, where it covers neither the minimap nor the kill feed.
    hud_text_centred(text, f.w / 2, 0.5f * f.h + 90 * f.sy, 27 * f.sy);
    render_set_color(1, 1, 1);
}

void hud_draw_notification(const HudFrame& f) {
    // With a start of 100 and a duration of 5 the text shows until just before 105. Nothing needs
    // to clear it afterwards.
    if (f.now - notification.start < notification.duration) {
        render_set_color_packed(notification.color);
        hud_text_centred(notification.text, f.w / 2, 0.5f * f.h, 53 * f.sy);
    }
    render_set_color(1, 1, 1);
}

void hud_draw_frame_counter(const HudFrame& f) {
    if (!settings.show_fps) return;
    char text[32];
    render_set_color(1, 1, 1);
    font_type = FONT_FIXEDSYS;
    // The ping is the upper line and the frame rate stands one text height, 20 units, below it.
    std::snprintf(text, sizeof text, "%ims", network_ping());
    font_text_draw(text, 11 * f.sy, 0.33f * f.h, 20 * f.sy);
    std::snprintf(text, sizeof text, "%i", fps);
    font_text_draw(text, 11 * f.sy, 0.33f * f.h - 20 * f.sy, 20 * f.sy);
}
