#include "server/rules.h"

#include "base/log.h"
#include "server/combat.h"
#include "server/mode.h"
#include "server/motion.h"
#include "server/outbox.h"
#include "sim/block_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

constexpr uint8_t MOVE_KEYS = 0x1F;       // forward, backward, left, right, jump
constexpr double STILL_DELAY = 1.5;       // by then a client has reported where it came to rest
constexpr PacketColor SPAWN_COLOR = {111, 111, 111}; // what clients give a fresh spawn
// The largest distance, in columns along x or y, that the placement functions at the end search
// from the wanted column.
constexpr int GROUND_SEARCH = 48;
constexpr int LAND_DEPTH = 8; // solid blocks under a top that make it land, not a ledge
constexpr double RESTOCK_INTERVAL = 2.0; // a player waiting at the base is refilled this often at most

// Block edits at the pace the client's tools allow, with room for a burst:
// a block or a line every 0.5 s; a removal per spade swing pair or per few
// shots, and a shotgun blast can finish off several damaged blocks at once.
constexpr double BUILD_RATE = 2.0, BUILD_BURST = 3.0;
constexpr double DIG_RATE = 8.0, DIG_BURST = 12.0;

// NaN compares false both ways, so a test such as "x < 0 || x > max" would let it through; callers
// need this check as well as the range.
bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// A packet naming a player other than its sender is ignored; said once per slot.
bool own(Game* game, int id, uint8_t claimed) {
    if (claimed == id) return true;
    Slot& s = game->slots[id];
    if (!s.warned_foreign_id) {
        s.warned_foreign_id = true;
        log_warn("player #%d sent packets for player #%d; ignoring them", id, claimed);
    }
    return false;
}

// Practice spawns: two small areas 16 blocks apart across the middle of the
// map, team 0 to the west (facing +x at spawn), team 1 to the east.
constexpr int PRACTICE_X[2][2] = {{244, 248}, {264, 268}};
constexpr int PRACTICE_Y0 = 254, PRACTICE_Y1 = 258;

void spawn_point(Game* game, int8_t team, float out[3], bool bot) {
    if (bot && game->config.practice_spawns && (team == 0 || team == 1)) {
        rules_place_in_area(game, PRACTICE_X[team][0], PRACTICE_Y0, PRACTICE_X[team][1], PRACTICE_Y1, out);
        out[2] -= PLAYER_FEET + 0.05f; // standing on the block, not in it
        return;
    }
    if (team != 0 && team != 1) {
        // Spectators start above the middle of the map, looking on.
        int top = server_map_surface_z(&game->map, 256, 256);
        out[0] = 256.5f;
        out[1] = 256.5f;
        out[2] = float(std::max(0, std::min(top, SERVER_MAP_DEPTH - 1) - 12));
        return;
    }
    game->mode->spawn_point(game, team, out);
}

// Clearing used_supplies and stamping restocked_at here means a spawn also starts the restock
// interval, so a fresh player is not refilled at once.
void fill_supplies(Slot& s, double now) {
    s.health = PLAYER_HEALTH;
    s.blocks = PLAYER_BLOCKS;
    s.grenades = PLAYER_GRENADES;
    s.used_supplies = false;
    s.restocked_at = now;
}

void spawn(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    s.alive = true;
    s.lives++;
    s.spawned_at = now;
    fill_supplies(s, now);
    s.tool = TOOL_GUN;
    s.color = SPAWN_COLOR;
    s.keys = s.buttons = 0;
    s.position_fresh = s.orientation_fresh = false;
    s.still_since = now;
    combat_ready(&s, now);
    meter_fill(&s.builds, BUILD_BURST, now);
    meter_fill(&s.digs, DIG_BURST, now);
    spawn_point(game, s.team, s.position, s.bot);
    std::copy(s.position, s.position + 3, s.reported);
    s.orientation[0] = s.team == 0 ? 1.0f : -1.0f;
    s.orientation[1] = s.orientation[2] = 0.0f;
    motion_spawn(&s, now);
    PacketCreatePlayer create{};
    create.player_id = uint8_t(id);
    create.weapon = s.weapon;
    create.team = s.team;
    create.x = s.position[0];
    create.y = s.position[1];
    create.z = s.position[2];
    create.name = s.name;
    outbox_put(game, game_in_game(game), create);
}

// Dies by its own choice (team or weapon change) and comes back after the delay.
void respawn_later(Game* game, int id, uint8_t kind, double now) {
    combat_kill(game, id, id, kind, now);
}

// Only the refilled player is told.
void restock(Game* game, int id, double now) {
    fill_supplies(game->slots[id], now);
    outbox_put(game, outbox_one(id), PacketRestock{});
}

// The counts alone would miss spent ammunition, which is not tracked here; firing the gun and
// reloading set used_supplies instead.
bool needs_restock(const Slot& s) {
    return s.used_supplies || s.health < PLAYER_HEALTH || s.blocks < PLAYER_BLOCKS || s.grenades < PLAYER_GRENADES;
}

void world_update_tick(Game* game, double now) {
    PacketWorldUpdate& update = game->world_update;
    update.entries.clear();
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase != SLOT_JOINED || !s.alive) continue;
        // Clients correct their own simulation of a moving player towards the
        // position an update carries, so a stale one would pull the player
        // back: a report goes out as it came, and a turn on the move (reports
        // come once a second) carries where the server's own simulation of the
        // same movement rules has the player now.
        bool still = (s.keys & MOVE_KEYS) == 0 && now - s.still_since >= STILL_DELAY;
        // The updates may be lost: one at rest is sent again now and then (a
        // stale position of one on the move would do more harm than good).
        bool again = still && now - s.world_sent_at >= WORLD_UPDATE_REPEAT - WORLD_UPDATE_INTERVAL / 2;
        if (s.position_fresh || s.orientation_fresh || again) {
            PacketWorldUpdateEntry entry = world_entry_of(s, id);
            if (!s.position_fresh && !still) {
                entry.x = s.position[0];
                entry.y = s.position[1];
                entry.z = s.position[2];
            }
            update.entries.push_back(entry);
            s.position_fresh = s.orientation_fresh = false;
            s.world_sent_at = now;
        }
    }
    outbox_put_world_update(game, game_in_game(game), update, true);
}

// Builds and removals stay off the ground layers and inside the map.
bool editable(int x, int y, int z) { return server_map_inside(x, y, z) && z < GROUND_LAYER_Z; }

// A block action of a player on a team, checked against its tool, its block
// count and its pace before the map changes and everyone hears of it.
void on_block_action(Game* game, int id, const PacketBlockAction& r, double now) {
    Slot& s = game->slots[id];
    if (!editable(r.x, r.y, r.z)) return;
    switch (r.action) {
    case BLOCK_ACTION_BUILD:
        if (s.tool != TOOL_BLOCK || s.blocks == 0 || !meter_take(&s.builds, BUILD_RATE, BUILD_BURST, now)) return;
        break;
    case BLOCK_ACTION_DESTROY:
        if ((s.tool != TOOL_GUN && s.tool != TOOL_SPADE) || !meter_take(&s.digs, DIG_RATE, DIG_BURST, now)) return;
        // A digging client counts the block whether or not it was still there;
        // removals by gun count too, so the server never counts fewer than a client.
        s.blocks = uint8_t(std::min<int>(PLAYER_BLOCKS, s.blocks + 1));
        break;
    case BLOCK_ACTION_SPADE:
        if (s.tool != TOOL_SPADE || !meter_take(&s.digs, DIG_RATE, DIG_BURST, now)) return;
        break;
    default:
        return; // grenade blasts are the server's to announce, never a client's
    }
    if (server_map_block_action(&game->map, r.action, r.x, r.y, r.z, s.color) == 0) return;
    if (r.action == BLOCK_ACTION_BUILD) {
        s.blocks--;
        s.used_supplies = true;
    }
    std::vector<uint8_t> bytes = packet_to_bytes(r);
    rules_send_edit(game, bytes.data(), bytes.size(), r.action == BLOCK_ACTION_BUILD ? id : -1);
}

void on_block_line(Game* game, int id, const PacketBlockLine& r, double now) {
    Slot& s = game->slots[id];
    if (!editable(r.start_x, r.start_y, r.start_z) || !editable(r.end_x, r.end_y, r.end_z)) return;
    // A line costs every cell it walks, as the client counts it, filled or not.
    int cells = block_line({r.start_x, r.start_y, r.start_z}, {r.end_x, r.end_y, r.end_z}, nullptr);
    if (s.tool != TOOL_BLOCK || s.blocks < cells || !meter_take(&s.builds, BUILD_RATE, BUILD_BURST, now)) return;
    s.blocks = uint8_t(s.blocks - cells);
    s.used_supplies = true;
    if (server_map_block_line(&game->map, r.start_x, r.start_y, r.start_z, r.end_x, r.end_y, r.end_z, s.color) == 0)
        return;
    std::vector<uint8_t> bytes = packet_to_bytes(r);
    rules_send_edit(game, bytes.data(), bytes.size(), id);
}

void on_join(Game* game, int id, const PacketExistingPlayer& join, double now) {
    Slot& s = game->slots[id];
    if (s.phase != SLOT_IN_GAME) return;
    if (join.team != 0 && join.team != 1 && join.team != TEAM_SPECTATOR_ID) return;
    bool spectator = join.team == TEAM_SPECTATOR_ID;
    if (!spectator && join.weapon > 2) return;
    s.name = game_unique_name(game, id, player_name_clean(join.name));
    s.team = join.team;
    s.weapon = spectator ? 0 : join.weapon;
    s.kills = 0;
    s.phase = SLOT_JOINED;
    spawn(game, id, now);
    log_info("player #%d \"%s\" joined the %s team", id, s.name.c_str(), rules_team_name(game, s.team));
}

void on_chat(Game* game, int id, const PacketChatMessage& chat, double now) {
    Slot& s = game->slots[id];
    std::string text = text_clean(chat.text, CHAT_TEXT_MAX);
    if (text.empty()) return;
    bool team = chat.kind == CHAT_KIND_TEAM;
    if (game->hooks.chat && game->hooks.chat(game->hooks.user, game, id, text, team, now)) return;
    if (text[0] == '/') {
        PacketChatMessage reply{uint8_t(id), CHAT_KIND_SYSTEM, "Unknown command: " + text_clean(text, 40)};
        outbox_put(game, outbox_one(id), reply);
        return;
    }
    PlayerMask to = game_in_game(game);
    if (team) {
        to.reset();
        for (int other = 0; other < GAME_MAX_SLOTS; other++) {
            const Slot& o = game->slots[other];
            if (o.phase == SLOT_JOINED && o.team == s.team) to.set(size_t(other));
        }
    }
    PacketChatMessage relay{uint8_t(id), team ? uint8_t(CHAT_KIND_TEAM) : uint8_t(CHAT_KIND_GLOBAL), text};
    outbox_put(game, to, relay);
    if (game->config.log_chat)
        log_info("%s#%d %s: %s", team ? "team chat " : "chat ", id, s.name.c_str(), text.c_str());
}

// What a slot's state lets it do with its packets: take part, act in the
// world (alive), and build and fight (on a team).
bool joined(const Slot& s) { return s.phase == SLOT_JOINED; }
bool playing(const Slot& s) { return joined(s) && s.alive; }
bool builder(const Slot& s) { return playing(s) && s.team != TEAM_SPECTATOR_ID; }

} // namespace

// game->mode must be set before this call, as it is used without a check.
void rules_init(Game* game) {
    game->grenades.clear();
    game->mode->init(game);
}

void rules_receive(Game* game, int id, const PacketPositionData& r, double now) {
    Slot& s = game->slots[id];
    if (!playing(s) || !finite3(r.x, r.y, r.z)) return;
    if (r.x < 0 || r.x > SERVER_MAP_SIZE || r.y < 0 || r.y > SERVER_MAP_SIZE || r.z < -SERVER_MAP_DEPTH ||
        r.z > SERVER_MAP_DEPTH)
        return;
    s.reported[0] = r.x;
    s.reported[1] = r.y;
    s.reported[2] = r.z;
    s.position_fresh = true;
    motion_report(game, id, s.reported, now);
}

void rules_receive(Game* game, int id, const PacketOrientationData& r, double) {
    Slot& s = game->slots[id];
    if (!playing(s) || !finite3(r.x, r.y, r.z)) return;
    float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (!(length > 1e-6f) || !std::isfinite(length)) return;
    s.orientation[0] = r.x / length;
    s.orientation[1] = r.y / length;
    s.orientation[2] = r.z / length;
    s.orientation_fresh = true;
    motion_look(&s, s.orientation);
}

void rules_receive(Game* game, int id, const PacketInputData& r, double now) {
    Slot& s = game->slots[id];
    if (!playing(s) || !own(game, id, r.player_id)) return;
    bool was_moving = (s.keys & MOVE_KEYS) != 0;
    s.keys = r.keys;
    motion_input(&s, r.keys);
    if (was_moving && !(s.keys & MOVE_KEYS)) s.still_since = now;
    outbox_put(game, outbox_others(game, id), r);
}

void rules_receive(Game* game, int id, PacketWeaponInput& r, double) {
    Slot& s = game->slots[id];
    if (!playing(s) || !own(game, id, r.player_id)) return;
    r.buttons &= 3;
    s.buttons = r.buttons;
    if ((r.buttons & BUTTON_PRIMARY) && s.tool == TOOL_GUN) s.used_supplies = true;
    outbox_put(game, outbox_others(game, id), r);
}

void rules_receive(Game* game, int id, const PacketHit& r, double now) {
    if (!builder(game->slots[id])) return;
    combat_hit(game, id, r.player_id, r.hit_kind, now);
}

void rules_receive(Game* game, int id, const PacketGrenade& r, double now) {
    if (!builder(game->slots[id]) || !own(game, id, r.player_id)) return;
    if (combat_throw(game, id, r, now)) outbox_put(game, outbox_others(game, id), r);
}

void rules_receive(Game* game, int id, const PacketSetTool& r, double) {
    Slot& s = game->slots[id];
    if (!joined(s) || !own(game, id, r.player_id) || r.tool > 3) return;
    s.tool = r.tool;
    outbox_put(game, outbox_others(game, id), r);
}

void rules_receive(Game* game, int id, const PacketSetColor& r, double) {
    Slot& s = game->slots[id];
    if (!joined(s) || !own(game, id, r.player_id)) return;
    s.color = r.color;
    outbox_put(game, outbox_others(game, id), r);
}

void rules_receive(Game* game, int id, const PacketExistingPlayer& r, double now) {
    if (!own(game, id, r.player_id)) return;
    on_join(game, id, r, now);
}

void rules_receive(Game* game, int id, const PacketBlockAction& r, double now) {
    if (!builder(game->slots[id]) || !own(game, id, r.player_id)) return;
    on_block_action(game, id, r, now);
}

void rules_receive(Game* game, int id, const PacketBlockLine& r, double now) {
    if (!builder(game->slots[id]) || !own(game, id, r.player_id)) return;
    on_block_line(game, id, r, now);
}

void rules_receive(Game* game, int id, const PacketChatMessage& r, double now) {
    if (!joined(game->slots[id]) || !own(game, id, r.player_id)) return;
    on_chat(game, id, r, now);
}

void rules_receive(Game* game, int id, const PacketWeaponReload& r, double) {
    Slot& s = game->slots[id];
    if (!builder(s) || !own(game, id, r.player_id)) return;
    s.used_supplies = true;
    outbox_put(game, outbox_others(game, id), r);
}

void rules_receive(Game* game, int id, const PacketChangeTeam& r, double now) {
    Slot& s = game->slots[id];
    if (!joined(s) || !own(game, id, r.player_id)) return;
    if ((r.team != 0 && r.team != 1 && r.team != TEAM_SPECTATOR_ID) || r.team == s.team) return;
    respawn_later(game, id, KILL_TEAM_CHANGE, now);
    log_info("player #%d \"%s\" moves from the %s team to the %s team", id, s.name.c_str(),
             rules_team_name(game, s.team), rules_team_name(game, r.team));
    s.team = r.team;
}

void rules_receive(Game* game, int id, const PacketChangeWeapon& r, double now) {
    Slot& s = game->slots[id];
    if (!joined(s) || !own(game, id, r.player_id)) return;
    if (r.weapon > 2 || r.weapon == s.weapon || s.team == TEAM_SPECTATOR_ID) return;
    s.weapon = r.weapon;
    outbox_put(game, outbox_others(game, id), r);
    respawn_later(game, id, KILL_WEAPON_CHANGE, now);
}

// The order matters: the dead return first so that their new bodies move in the same tick, and
// motion runs before combat and the mode so that both judge positions brought up to now. A player
// who dies in those steps waits for a later tick to return.
void rules_tick(Game* game, double now) {
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase == SLOT_JOINED && !s.alive && now >= s.respawn_at) spawn(game, id, now);
    }
    motion_tick(game, now);
    combat_tick(game, now);
    game->mode->tick(game, now);
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = game->slots[id];
        if (s.phase != SLOT_JOINED || !s.alive || (s.team != 0 && s.team != 1)) continue;
        // A player refilled at 10.0 is refilled again at 12.0 at the earliest. The mode is asked
        // about the place only when a refill is needed and due.
        if (needs_restock(s) && now - s.restocked_at >= RESTOCK_INTERVAL && game->mode->at_supply(game, id))
            restock(game, id, now);
    }
    if (now >= game->next_world_update) {
        world_update_tick(game, now);
        // A steady rate: the next one is due an interval after this one was,
        // unless the loop fell far behind.
        game->next_world_update += WORLD_UPDATE_INTERVAL;
        // Were the interval 1 s, an update due at 10.0 but run at 10.2 would set the next to 11.0.
        // Run at 12.5, 11.0 would already be past, so 13.5 is taken and missed updates are not
        // sent in a burst.
        if (game->next_world_update <= now) game->next_world_update = now + WORLD_UPDATE_INTERVAL;
    }
}

void rules_leave(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    // The mode hears of a living player's leaving as a death, before combat_leave runs; one who is
    // already dead is not reported again here.
    if (s.alive) game->mode->on_death(game, id, now);
    combat_leave(game, id);
}

// The half block centres the point in its column, while z stays whole because it is the top face
// of the ground block: block 100, 200, 40 gives 100.5, 200.5, 40.
void rules_place_on_ground(const Game* game, int x, int y, float out[3]) {
    int gx, gy, gz;
    server_map_find_ground(&game->map, x, y, GROUND_SEARCH, &gx, &gy, &gz);
    out[0] = float(gx) + 0.5f;
    out[1] = float(gy) + 0.5f;
    out[2] = float(gz);
}

void rules_place_in_area(Game* game, int x0, int y0, int x1, int y1, float out[3]) {
    int x = std::uniform_int_distribution<int>(x0, x1 - 1)(game->rng);
    int y = std::uniform_int_distribution<int>(y0, y1 - 1)(game->rng);
    rules_place_on_ground(game, x, y, out);
    if (out[2] < float(SERVER_MAP_DEPTH - 1)) return;
    // Counted, then the chosen one found again: no list of columns to keep.
    auto dry = [game](int cx, int cy) { return server_map_surface_z(&game->map, cx, cy) < SERVER_MAP_DEPTH - 1; };
    int count = 0;
    for (int cy = y0; cy < y1; cy++)
        for (int cx = x0; cx < x1; cx++) count += dry(cx, cy);
    if (count == 0) return;
    int pick = std::uniform_int_distribution<int>(0, count - 1)(game->rng);
    for (int cy = y0; cy < y1; cy++)
        for (int cx = x0; cx < x1; cx++)
            if (dry(cx, cy) && pick-- == 0) {
                out[0] = float(cx) + 0.5f;
                out[1] = float(cy) + 0.5f;
                out[2] = float(server_map_surface_z(&game->map, cx, cy));
                return;
            }
}

void rules_rejoin(Game* game, int id, double now) {
    Slot& s = game->slots[id];
    s.phase = SLOT_JOINED;
    spawn(game, id, now);
}

// The mode restarts before anyone spawns, since it chooses the spawn points. Living players are
// placed anew without dying, waiting ones return at once, and spectators stay as they are.
void rules_restart_round(Game* game, double now) {
    game->mode->restart(game, now);
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        Slot& s = game->slots[id];
        if (s.phase == SLOT_JOINED && (s.team == 0 || s.team == 1)) spawn(game, id, now);
    }
}

// Searches outwards from x, y for a column that is solid well below its top, and settles for plain
// ground when no column within GROUND_SEARCH qualifies.
void rules_place_on_land(const Game* game, int x, int y, float out[3]) {
    const ServerMap* map = &game->map;
    auto land = [map](int cx, int cy) {
        int top = server_map_surface_z(map, cx, cy);
        if (top >= SERVER_MAP_DEPTH - 1) return -1; // water or nothing
        // A top at 40 needs blocks 41 to 48 solid. Near the bottom the range is cut short at the
        // last layer, so low land is not rejected for lack of depth.
        for (int z = top + 1; z <= std::min(top + LAND_DEPTH, SERVER_MAP_DEPTH - 1); z++)
            if (!blockmap_is_solid(&map->blocks, cx, cy, z)) return -1;
        return top;
    };
    // Growing rings make the nearest ring win: radius 0 is the column itself and radius 1 the
    // eight around it. Within a ring the lowest y is tried first, then the lowest x.
    for (int r = 0; r <= GROUND_SEARCH; r++) {
        for (int dy = -r; dy <= r; dy++) {
            for (int dx = -r; dx <= r; dx++) {
                if (std::abs(dx) != r && std::abs(dy) != r) continue; // the ring of this radius only
                int cx = x + dx, cy = y + dy;
                // Near an edge part of a ring lies off the map, and land() expects a column inside
                // it.
                if (!server_map_inside(cx, cy, 0)) continue;
                int top = land(cx, cy);
                if (top < 0) continue;
                out[0] = float(cx) + 0.5f;
                out[1] = float(cy) + 0.5f;
                out[2] = float(top);
                return;
            }
        }
    }
    rules_place_on_ground(game, x, y, out);
}

// Returns the z of the first solid block at or below the given height. The bottom layer is the
// answer when nothing above it is solid, so the result is a valid layer even over an empty column.
int rules_ground_below(const Game* game, float x, float y, float from) {
    // Positions past an edge read the edge column: an x of 511.7 becomes 511 on a map 512 wide.
    int bx = int(std::clamp(x, 0.0f, SERVER_MAP_SIZE - 1.0f)), by = int(std::clamp(y, 0.0f, SERVER_MAP_SIZE - 1.0f));
    // The search starts in the block containing the height, so 10.9 starts at 10. A height that is
    // not finite starts at the top.
    int z = std::isfinite(from) ? int(std::clamp(std::floor(from), 0.0f, float(SERVER_MAP_DEPTH - 1))) : 0;
    for (; z < SERVER_MAP_DEPTH - 1; z++)
        if (blockmap_is_solid(&game->map.blocks, bx, by, z)) break;
    return z;
}

// The reach is an upright cylinder around the point, measured from the feet. With reach 3, offsets
// of 2 and 2 are near (8 < 9) but 3 and 0 are not (9 < 9 fails), while a height difference of
// exactly 3 still counts.
bool rules_near(const Slot& s, const float point[3], float reach) {
    float dx = s.position[0] - point[0], dy = s.position[1] - point[1];
    float feet = s.position[2] + PLAYER_FEET;
    return dx * dx + dy * dy < reach * reach && std::fabs(feet - point[2]) <= reach;
}

const char* rules_team_name(const Game* game, int team) {
    if (team == 0 || team == 1) return game->config.teams[team].name.c_str();
    return "Spectator";
}

void rules_announce(Game* game, int good_team, const std::string& text) {
    PlayerMask good, bad, plain;
    for (int id = 0; id < GAME_MAX_SLOTS; id++) {
        const Slot& s = game->slots[id];
        if (s.phase != SLOT_IN_GAME && s.phase != SLOT_JOINED) continue;
        bool on_a_side = (good_team == 0 || good_team == 1) && s.phase == SLOT_JOINED && (s.team == 0 || s.team == 1);
        (on_a_side ? (s.team == good_team ? good : bad) : plain).set(size_t(id));
    }
    const std::string shown = text_clean(text, CHAT_TEXT_MAX);
    outbox_put(game, good, PacketChatMessage{SYSTEM_PLAYER_ID, CHAT_KIND_BIG_YELLOW_BEEP, shown});
    outbox_put(game, bad, PacketChatMessage{SYSTEM_PLAYER_ID, CHAT_KIND_BIG_RED_BEEP, shown});
    outbox_put(game, plain, PacketChatMessage{SYSTEM_PLAYER_ID, CHAT_KIND_BIG_WHITE, shown});
}

std::string rules_grid_square(float x, float y) {
    auto cell = [](float v) { return std::isfinite(v) ? std::clamp(int(v / 64.0f), 0, 7) : 0; };
    return {char('A' + cell(x)), char('1' + cell(y))};
}

void rules_send_edit(Game* game, const uint8_t* bytes, size_t length, int builder) {
    outbox_put_bytes(game, game_in_game(game), bytes, length);
    std::vector<uint8_t> color;
    for (Slot& s : game->slots) {
        if (s.phase != SLOT_MAP_START) continue;
        if (builder >= 0 && color.empty())
            color = packet_to_bytes(PacketSetColor{uint8_t(builder), game->slots[builder].color});
        if (!color.empty()) s.pending_edits.push_back(color);
        s.pending_edits.emplace_back(bytes, bytes + length);
    }
}
