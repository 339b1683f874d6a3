#pragma once
// The game protocol's packet records with their encoders and decoders, shared
// by the client, the game server and the tests. Standard library only: no
// globals, no logging, no transport.
//
// A packet on the wire is one id byte followed by its payload. Every function
// here that takes or returns a payload works on the bytes AFTER the id; the id
// of a record type is its static member ID. The dispatcher reads the first byte
// itself and hands the rest to the decoder:
//
//     // receiving (the payload is the bytes after the id)
//     PacketBlockAction action;
//     if (!packet_decode(payload, length, &action)) return; // short: ignore it
//
//     // or by id, decoded as the record that id names in one direction
//     packet_visit<PACKET_TO_SERVER>(id, payload, length, [](auto& record) { handle(record); });
//
//     // sending from a fixed buffer (the client's send buffer)
//     uint8_t buffer[PACKET_MAX_FIXED_PAYLOAD];
//     size_t length = 0;
//     PacketSetTool tool{.player_id = id, .tool = 2};
//     if (packet_encode(tool, buffer, sizeof buffer, &length))
//         network_send(PacketSetTool::ID, buffer, length);
//
//     // or whole packets, id byte included (the server, scripted test peers)
//     std::vector<uint8_t> bytes = packet_to_bytes(tool);
//     packet_from_bytes(bytes.data(), bytes.size(), &tool);
//
// Each record states its layout once: `fields(r)` lists its members in wire
// order (see "Layouts" below), and `ROUTE` says which ways it travels and how
// the server treats it. The decoder, the encoder, packet_size and the tables
// per id (PACKET_INFO, PACKET_MIN_PAYLOAD, packet_name) all come from those.
//
// Contract
// - Byte order is little-endian on any host; no padding; floats are IEEE-754
//   single precision copied bit for bit (NaNs included).
// - Positions, directions and block coordinates are in the map frame (z down),
//   exactly as the wire carries them: converting to the render frame is the
//   client's business, not this library's.
// - Colours are PacketColor: three bytes in wire order blue, green, red.
// - Decoders never read past data + length (data may be null when length is
//   0), return false for a payload shorter than the record's layout and then
//   leave *out untouched. Bytes past the layout are ignored. Text fields end at
//   their first NUL or at the end of the payload, whichever comes first; a
//   missing terminator is not an error. Lengths, counts and ids are kept as
//   received (a territory count of 200 stays 200): limiting them is the reader's
//   job.
// - Decoded records own everything they hold (std::string, std::vector); none
//   points into the payload, which may be freed right after decoding.
// - Encoders write exactly packet_size(record) bytes, or nothing and return
//   false when the buffer is too small or the record cannot be put on the wire
//   unchanged (a NUL inside a NUL-terminated text, a world update whose
//   length the receiver would read as the other entry form, more than 255
//   extension pairs; see the records). What an encoder writes decodes back to
//   the same record.
// - Records with one id but two layouts are two types (PacketSetHP and
//   PacketHit share id 5, PacketHandshakeInit and PacketMapCached id 31); the
//   receiver picks by direction (packet_visit, packet_info, packet_name).
// - Every function is pure and may run on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Three colour bytes in wire order. Packed colours elsewhere keep red in the
// low byte; packet_color_pack and packet_color_unpack convert.
struct PacketColor {
    uint8_t blue, green, red;
    bool operator==(const PacketColor&) const = default;
};
// Red in bits 0-7, green 8-15, blue 16-23.
constexpr uint32_t packet_color_pack(PacketColor c) {
    return static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 8 | static_cast<uint32_t>(c.blue) << 16;
}
constexpr PacketColor packet_color_unpack(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

// Values that travel in the records below. Teams, tools and weapons share
// their values with the game's own enums: 0 team A, 1 team B, -1 (255)
// spectator; tools 0 spade, 1 block, 2 gun, 3 grenade; weapons 0 rifle, 1 SMG,
// 2 shotgun.
enum BlockAction : uint8_t {
    BLOCK_ACTION_BUILD = 0,
    BLOCK_ACTION_DESTROY = 1,
    BLOCK_ACTION_SPADE = 2,   // the block and the ones directly above and below
    BLOCK_ACTION_GRENADE = 3, // server to client only
};
enum KillKind : uint8_t {
    KILL_WEAPON = 0,
    KILL_HEADSHOT = 1,
    KILL_SPADE = 2,
    KILL_GRENADE = 3,
    KILL_FALL = 4,
    KILL_TEAM_CHANGE = 5,
    KILL_WEAPON_CHANGE = 6,
};
enum ChatKind : uint8_t {
    CHAT_KIND_GLOBAL = 0,
    CHAT_KIND_TEAM = 1,
    CHAT_KIND_SYSTEM = 2, // from player 255: the reason of a coming disconnect
    CHAT_KIND_BIG_RED = 3,
    CHAT_KIND_BIG_WHITE = 4,
    CHAT_KIND_BIG_YELLOW_BEEP = 5,
    CHAT_KIND_BIG_RED_BEEP = 6,
};
// PacketSetHP damage_kind: hurt by another player; any other value is other damage.
constexpr uint8_t DAMAGE_KIND_PLAYER = 1;
// PacketHit hit_kind: 0 torso, 1 head, 2 arms, 3 legs, 4 spade.
// PacketStateData gamemode values; any other value carries no mode data.
constexpr uint8_t PACKET_GAMEMODE_CTF = 0;
constexpr uint8_t PACKET_GAMEMODE_TC = 1;
// Extension ids from this value on change behaviour without adding packets.
constexpr uint8_t EXT_PACKETLESS_FIRST = 0xC0;

// ---- Layouts ----
//
// A record's static `fields(r)` returns packet_fields(...) of its members in
// wire order (r is the record, const when writing). A member's type gives its
// form on the wire:
//   uint8_t, int8_t, char           1 byte
//   uint32_t, int32_t, float        4 bytes
//   PacketColor                     3 bytes: blue, green, red
//   an array                        its elements in turn (char arrays as they are)
//   a struct with its own fields()  those fields, in place
//   std::string                     text up to its NUL (written with one) or the
//                                   end of the payload; no NUL inside
//   std::vector<uint8_t>            every byte to the end of the payload
// and a marker gives the forms a type does not tell:
//   packet_rest_text(r.m)           a std::string running to the end of the
//                                   payload, no terminator, kept byte for byte
//   packet_counted(r.m)             a std::vector of a struct with fields(): a
//                                   uint8 count, then that many (255 at most)
//   packet_custom<MIN, TAIL>(r)     a part whose form depends on values or on
//                                   the length, written by hand in protocol.cpp
//                                   for that record type; MIN bytes at least,
//                                   TAIL what it ends in (NONE: always MIN)
// Only the last field may vary in length.

// What a record ends in after its fixed part.
enum PacketTail : uint8_t {
    PACKET_TAIL_NONE = 0,  // nothing: the record has one fixed size
    PACKET_TAIL_TEXT,      // a text up to its NUL or the end of the payload
    PACKET_TAIL_REST_TEXT, // a text running to the end, without terminator
    PACKET_TAIL_BYTES,     // raw bytes to the end
    PACKET_TAIL_ENTRIES,   // a run of entries (their count from a count byte or the length)
    PACKET_TAIL_CHOSEN,    // data a field chooses (the state data's mode data)
};

// The size of a layout in payload bytes.
struct PacketLayout {
    size_t min = 0;     // the fixed part: every shorter payload fails to decode
    bool fixed = true;  // exactly min bytes (longer payloads decode; the rest is ignored)
    PacketTail tail = PACKET_TAIL_NONE;
};

// The markers, made by the functions below; each refers to the record's own
// storage, so fields(r) reads into and writes from r itself.
template <class S> struct PacketRestText {
    S& text; // std::string, const when writing
};
template <class V> struct PacketCounted {
    V& entries; // std::vector of a struct with fields(), const when writing
};
template <class R, size_t MIN, PacketTail TAIL> struct PacketCustom {
    R& record;
};

// Members by reference, markers by value.
template <class... F> constexpr std::tuple<F...> packet_fields(F&&... fields) { return {std::forward<F>(fields)...}; }
template <class S> constexpr PacketRestText<S> packet_rest_text(S& text) { return {text}; }
template <class V> constexpr PacketCounted<V> packet_counted(V& entries) { return {entries}; }
template <size_t MIN, PacketTail TAIL, class R> constexpr PacketCustom<R, MIN, TAIL> packet_custom(R& record) {
    return {record};
}

template <class T> constexpr PacketLayout packet_layout();

namespace packet_detail {

template <class M> constexpr bool NO_FORM = false;

template <class M> constexpr PacketLayout form() {
    if constexpr (std::is_same_v<M, uint8_t> || std::is_same_v<M, int8_t> || std::is_same_v<M, char>) {
        return {1, true, PACKET_TAIL_NONE};
    } else if constexpr (std::is_same_v<M, uint32_t> || std::is_same_v<M, int32_t> || std::is_same_v<M, float>) {
        return {4, true, PACKET_TAIL_NONE};
    } else if constexpr (std::is_same_v<M, PacketColor>) {
        return {3, true, PACKET_TAIL_NONE};
    } else if constexpr (std::is_array_v<M>) {
        constexpr PacketLayout element = form<std::remove_extent_t<M>>();
        static_assert(element.fixed, "array elements have one size");
        return {element.min * std::extent_v<M>, true, PACKET_TAIL_NONE};
    } else if constexpr (std::is_same_v<M, std::string>) {
        return {0, false, PACKET_TAIL_TEXT};
    } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
        return {0, false, PACKET_TAIL_BYTES};
    } else if constexpr (requires(M& m) { M::fields(m); }) {
        return packet_layout<M>();
    } else {
        static_assert(NO_FORM<M>, "a member type without a wire form: give it a marker");
        return {};
    }
}
// The form of one entry of a fields() list: a marker's, or its member type's.
template <class S> constexpr PacketLayout marker_form(const PacketRestText<S>*) {
    return {0, false, PACKET_TAIL_REST_TEXT};
}
template <class V> constexpr PacketLayout marker_form(const PacketCounted<V>*) {
    return {1, false, PACKET_TAIL_ENTRIES};
}
template <class R, size_t MIN, PacketTail TAIL> constexpr PacketLayout marker_form(const PacketCustom<R, MIN, TAIL>*) {
    return {MIN, TAIL == PACKET_TAIL_NONE, TAIL};
}
template <class M> constexpr PacketLayout marker_form(const M*) { return form<std::remove_cv_t<M>>(); }

template <class F> constexpr PacketLayout field_form() {
    return marker_form(static_cast<const std::remove_cvref_t<F>*>(nullptr));
}

template <class... F> constexpr PacketLayout join(std::type_identity<std::tuple<F...>>) {
    PacketLayout layout;
    ((layout = {layout.min + field_form<F>().min, layout.fixed && field_form<F>().fixed, field_form<F>().tail}), ...);
    return layout;
}
// Whether only the last field varies in length.
template <class... F> constexpr bool ordered(std::type_identity<std::tuple<F...>>) {
    bool ok = true, varied = false;
    ((ok = ok && !varied, varied = !field_form<F>().fixed), ...);
    return ok;
}

template <class T> using Fields = decltype(T::fields(std::declval<T&>()));

} // namespace packet_detail

// A record's (or a part's) layout, from its fields().
template <class T> constexpr PacketLayout packet_layout() {
    static_assert(packet_detail::ordered(std::type_identity<packet_detail::Fields<T>>{}),
                  "only the last field may vary in length");
    return packet_detail::join(std::type_identity<packet_detail::Fields<T>>{});
}

// Which ways a record travels, and what the server makes of one from a client.
struct PacketRoute {
    bool to_client = false; // "in" for the client
    bool to_server = false; // "out" for the client
    // From a client: player_id must be the sender's own, or the packet is refused.
    bool sender_id = false;
    // From a client: passed on to the other players as it came whenever the
    // server takes it, so these share one rate. (A throw is passed on only
    // once checked, a chat line as the server rewrites it: neither counts.)
    bool relayed = false;
};

// ---- Records, in id order. Offsets in comments are payload offsets. ----

// 0: a player position (map frame point).
struct PacketPositionData {
    static constexpr uint8_t ID = 0;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true};
    float x, y, z;
    static auto fields(auto& r) { return packet_fields(r.x, r.y, r.z); }
    bool operator==(const PacketPositionData&) const = default;
};

// 1: a view direction (map frame direction).
struct PacketOrientationData {
    static constexpr uint8_t ID = 1;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true};
    float x, y, z;
    static auto fields(auto& r) { return packet_fields(r.x, r.y, r.z); }
    bool operator==(const PacketOrientationData&) const = default;
};

// 2, to the client. Entries of 24 bytes (position then view direction; entry i
// is player i) when the payload length is a multiple of 24, else entries of 25
// bytes that start with their player id when it is a multiple of 25; any other
// length, and an empty payload, fails to decode. A 24-byte form longer than 256
// entries keeps the first 256 (there are no further player slots).
// The encoder needs at least one entry; in the 24-byte form at most 256 with
// player_id equal to their index; in the 25-byte form a count that is not a
// multiple of 24 (25 x 24k bytes would be read as 24-byte entries): split
// such an update into two packets.
struct PacketWorldUpdateEntry {
    uint8_t player_id;  // on the wire only in the 25-byte form, before the rest
    float x, y, z;      // position, map frame
    float dx, dy, dz;   // view direction, map frame
    static auto fields(auto& r) { return packet_fields(r.x, r.y, r.z, r.dx, r.dy, r.dz); }
    bool operator==(const PacketWorldUpdateEntry&) const = default;
};
constexpr uint8_t WORLD_UPDATE_ENTRY = static_cast<uint8_t>(packet_layout<PacketWorldUpdateEntry>().min);
constexpr uint8_t WORLD_UPDATE_ENTRY_WITH_ID = WORLD_UPDATE_ENTRY + 1;
struct PacketWorldUpdate {
    static constexpr uint8_t ID = 2;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t entry_size; // WORLD_UPDATE_ENTRY or WORLD_UPDATE_ENTRY_WITH_ID
    std::vector<PacketWorldUpdateEntry> entries;
    static auto fields(auto& r) { return packet_fields(packet_custom<WORLD_UPDATE_ENTRY, PACKET_TAIL_ENTRIES>(r)); }
    bool operator==(const PacketWorldUpdate&) const = default;
};

// 3. keys: 0x01 forward, 0x02 backward, 0x04 left, 0x08 right, 0x10 jump,
// 0x20 crouch, 0x40 sneak, 0x80 sprint.
struct PacketInputData {
    static constexpr uint8_t ID = 3;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true, .relayed = true};
    uint8_t player_id;
    uint8_t keys;
    static auto fields(auto& r) { return packet_fields(r.player_id, r.keys); }
    bool operator==(const PacketInputData&) const = default;
};

// 4. buttons: 0x01 primary, 0x02 secondary.
struct PacketWeaponInput {
    static constexpr uint8_t ID = 4;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true, .relayed = true};
    uint8_t player_id;
    uint8_t buttons;
    static auto fields(auto& r) { return packet_fields(r.player_id, r.buttons); }
    bool operator==(const PacketWeaponInput&) const = default;
};

// 5, to the client: the local player's health and where the damage came from.
// Decodes from 10 bytes or more.
struct PacketSetHP {
    static constexpr uint8_t ID = 5;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t health;
    uint8_t damage_kind;      // DAMAGE_KIND_PLAYER or other damage
    float source_x, source_y; // map frame
    static auto fields(auto& r) { return packet_fields(r.health, r.damage_kind, r.source_x, r.source_y); }
    bool operator==(const PacketSetHP&) const = default;
};

// 5, to the server: a shot or spade hit on a player.
struct PacketHit {
    static constexpr uint8_t ID = 5;
    static constexpr PacketRoute ROUTE{.to_server = true};
    uint8_t player_id; // the player hit
    uint8_t hit_kind;  // 0 torso, 1 head, 2 arms, 3 legs, 4 spade
    static auto fields(auto& r) { return packet_fields(r.player_id, r.hit_kind); }
    bool operator==(const PacketHit&) const = default;
};

// 6. The server passes a throw on once it has checked it.
struct PacketGrenade {
    static constexpr uint8_t ID = 6;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true};
    uint8_t player_id;
    float fuse;       // seconds
    float x, y, z;    // map frame
    float vx, vy, vz; // map frame, blocks per 1/32 s
    static auto fields(auto& r) { return packet_fields(r.player_id, r.fuse, r.x, r.y, r.z, r.vx, r.vy, r.vz); }
    bool operator==(const PacketGrenade&) const = default;
};

// 7.
struct PacketSetTool {
    static constexpr uint8_t ID = 7;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true, .relayed = true};
    uint8_t player_id;
    uint8_t tool;
    static auto fields(auto& r) { return packet_fields(r.player_id, r.tool); }
    bool operator==(const PacketSetTool&) const = default;
};

// 8.
struct PacketSetColor {
    static constexpr uint8_t ID = 8;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true, .relayed = true};
    uint8_t player_id;
    PacketColor color;
    static auto fields(auto& r) { return packet_fields(r.player_id, r.color); }
    bool operator==(const PacketSetColor&) const = default;
};

// 9: a player already in the game, or the client's join request (its team,
// weapon, tool 2, kills 0, block colour and name). 11 fixed bytes, then the
// name with its NUL: a join as "abc" is 15 payload bytes.
struct PacketExistingPlayer {
    static constexpr uint8_t ID = 9;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true};
    uint8_t player_id;
    int8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint32_t kills;
    PacketColor color;
    std::string name; // no NUL inside
    static auto fields(auto& r) {
        return packet_fields(r.player_id, r.team, r.weapon, r.tool, r.kills, r.color, r.name);
    }
    bool operator==(const PacketExistingPlayer&) const = default;
};

// 10, to the client; not accepted there. Any payload, kept as it came.
struct PacketShortPlayerData {
    static constexpr uint8_t ID = 10;
    static constexpr PacketRoute ROUTE{.to_client = true};
    std::vector<uint8_t> data;
    static auto fields(auto& r) { return packet_fields(r.data); }
    bool operator==(const PacketShortPlayerData&) const = default;
};

// 11, to the client. Capture the flag: objects 0 and 1 are the intels of team A
// and B, 2 and 3 their bases; territory control: a territory index.
struct PacketMoveObject {
    static constexpr uint8_t ID = 11;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t object_id;
    uint8_t team;
    float x, y, z; // map frame
    static auto fields(auto& r) { return packet_fields(r.object_id, r.team, r.x, r.y, r.z); }
    bool operator==(const PacketMoveObject&) const = default;
};

// 12, to the client: a (re)spawn. 15 fixed bytes, then the name with its NUL.
struct PacketCreatePlayer {
    static constexpr uint8_t ID = 12;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t player_id;
    uint8_t weapon;
    int8_t team;
    float x, y, z;    // spawn point, map frame
    std::string name; // no NUL inside
    static auto fields(auto& r) { return packet_fields(r.player_id, r.weapon, r.team, r.x, r.y, r.z, r.name); }
    bool operator==(const PacketCreatePlayer&) const = default;
};

// 13.
struct PacketBlockAction {
    static constexpr uint8_t ID = 13;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true};
    uint8_t player_id;
    uint8_t action; // BlockAction
    int32_t x, y, z; // map frame block
    static auto fields(auto& r) { return packet_fields(r.player_id, r.action, r.x, r.y, r.z); }
    bool operator==(const PacketBlockAction&) const = default;
};

// 14.
struct PacketBlockLine {
    static constexpr uint8_t ID = 14;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true};
    uint8_t player_id;
    int32_t start_x, start_y, start_z; // map frame blocks
    int32_t end_x, end_y, end_z;
    static auto fields(auto& r) {
        return packet_fields(r.player_id, r.start_x, r.start_y, r.start_z, r.end_x, r.end_y, r.end_z);
    }
    bool operator==(const PacketBlockLine&) const = default;
};

// Mode data of PacketStateData, capture the flag (52 bytes on the wire).
// An intel's 12 bytes hold its carrier's id in byte 0 while its bit of
// intel_flags is set, else its position: decoding fills the one the flag says
// and leaves the other zero; encoding writes the carrier followed by 11 zero bytes.
struct StateDataIntel {
    uint8_t carrier;
    float x, y, z; // map frame
    bool operator==(const StateDataIntel&) const = default;
};
constexpr size_t STATE_DATA_INTEL_SIZE = 12;
struct StateDataBase {
    float x, y, z; // map frame
    static auto fields(auto& r) { return packet_fields(r.x, r.y, r.z); }
    bool operator==(const StateDataBase&) const = default;
};
struct StateDataCtf {
    uint8_t score[2]; // team A, team B
    uint8_t capture_limit;
    uint8_t intel_flags; // bit 0: team A's intel is carried; bit 1: team B's
    StateDataIntel intel[2];
    StateDataBase base[2];
    static auto fields(auto& r) {
        return packet_fields(r.score, r.capture_limit, r.intel_flags,
                             packet_custom<2 * STATE_DATA_INTEL_SIZE, PACKET_TAIL_NONE>(r), r.base);
    }
    bool operator==(const StateDataCtf&) const = default;
};
// Mode data, territory control (209 bytes): always 16 records on the wire,
// of which the first territory_count (kept as received; may exceed 16) are used.
constexpr int STATE_DATA_TERRITORIES = 16;
struct StateDataTerritory {
    float x, y, z; // map frame
    uint8_t team;  // 0, 1, or another value for neutral
    static auto fields(auto& r) { return packet_fields(r.x, r.y, r.z, r.team); }
    bool operator==(const StateDataTerritory&) const = default;
};
struct StateDataTc {
    uint8_t territory_count;
    StateDataTerritory territory[STATE_DATA_TERRITORIES];
    static auto fields(auto& r) { return packet_fields(r.territory_count, r.territory); }
    bool operator==(const StateDataTc&) const = default;
};
constexpr size_t STATE_DATA_CTF_SIZE = packet_layout<StateDataCtf>().min;
constexpr size_t STATE_DATA_TC_SIZE = packet_layout<StateDataTc>().min;

// 15, to the client. 31 fixed bytes, then the mode data gamemode selects: 52
// bytes for capture the flag, 209 for territory control, none for any other
// value (the payload must hold all of it). Only the member gamemode names is
// decoded (the other is left zero) and encoded.
struct PacketStateData {
    static constexpr uint8_t ID = 15;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t player_id; // the local player's id
    PacketColor fog;
    PacketColor team_a;
    PacketColor team_b;
    // Exactly as on the wire: NUL-padded, not terminated when 10 characters
    // long (packet_text_field and packet_set_text_field read and fill them).
    char team_a_name[10];
    char team_b_name[10];
    uint8_t gamemode; // PACKET_GAMEMODE_CTF, PACKET_GAMEMODE_TC or unknown
    StateDataCtf ctf;
    StateDataTc tc;
    static auto fields(auto& r) {
        return packet_fields(r.player_id, r.fog, r.team_a, r.team_b, r.team_a_name, r.team_b_name, r.gamemode,
                             packet_custom<0, PACKET_TAIL_CHOSEN>(r));
    }
    bool operator==(const PacketStateData&) const = default;
};
constexpr size_t STATE_DATA_FIXED = packet_layout<PacketStateData>().min;

// 16, to the client.
struct PacketKillAction {
    static constexpr uint8_t ID = 16;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t victim_id;
    uint8_t killer_id;
    uint8_t kind;         // KillKind; receivers ignore kinds above 6
    uint8_t respawn_time; // seconds
    static auto fields(auto& r) { return packet_fields(r.victim_id, r.killer_id, r.kind, r.respawn_time); }
    bool operator==(const PacketKillAction&) const = default;
};

// 17. The text runs to its NUL or the end of the payload; the encoder always
// writes the NUL, which the client's outgoing form needs and the incoming form
// allows (a chat "hi" is 5 payload bytes).
struct PacketChatMessage {
    static constexpr uint8_t ID = 17;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true};
    uint8_t player_id;
    uint8_t kind; // ChatKind
    std::string text; // no NUL inside
    static auto fields(auto& r) { return packet_fields(r.player_id, r.kind, r.text); }
    bool operator==(const PacketChatMessage&) const = default;
};

// 18, to the client. A 4-byte payload carries only the size; any other length
// also a CRC-32 and a NUL-terminated name and must hold at least 8 bytes (5 to
// 7 bytes fail to decode). Without has_crc the encoder writes the 4-byte form
// and refuses a record that has a CRC or a name it would drop.
struct PacketMapStart {
    static constexpr uint8_t ID = 18;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint32_t size; // compressed map bytes that follow in chunks
    bool has_crc;
    uint32_t crc32;
    std::string name; // no NUL inside
    static auto fields(auto& r) { return packet_fields(r.size, packet_custom<0, PACKET_TAIL_TEXT>(r)); }
    bool operator==(const PacketMapStart&) const = default;
};

// 19, to the client: the next piece of the map's zlib stream (any length).
struct PacketMapChunk {
    static constexpr uint8_t ID = 19;
    static constexpr PacketRoute ROUTE{.to_client = true};
    std::vector<uint8_t> data;
    static auto fields(auto& r) { return packet_fields(r.data); }
    bool operator==(const PacketMapChunk&) const = default;
};

// 20, to the client.
struct PacketPlayerLeft {
    static constexpr uint8_t ID = 20;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t player_id;
    static auto fields(auto& r) { return packet_fields(r.player_id); }
    bool operator==(const PacketPlayerLeft&) const = default;
};

// 21, to the client.
struct PacketTerritoryCapture {
    static constexpr uint8_t ID = 21;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t territory; // index
    uint8_t winning;   // non-zero: this capture wins the game
    uint8_t team;      // new owner
    static auto fields(auto& r) { return packet_fields(r.territory, r.winning, r.team); }
    bool operator==(const PacketTerritoryCapture&) const = default;
};

// 22, to the client.
struct PacketProgressBar {
    static constexpr uint8_t ID = 22;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t territory; // index
    uint8_t team;      // capturing team
    int8_t rate;       // direction and speed of the progress
    float progress;    // 0..1 meant; kept as received
    static auto fields(auto& r) { return packet_fields(r.territory, r.team, r.rate, r.progress); }
    bool operator==(const PacketProgressBar&) const = default;
};

// 23, to the client.
struct PacketIntelCapture {
    static constexpr uint8_t ID = 23;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t player_id; // the capturer
    uint8_t winning;
    static auto fields(auto& r) { return packet_fields(r.player_id, r.winning); }
    bool operator==(const PacketIntelCapture&) const = default;
};

// 24, to the client.
struct PacketIntelPickup {
    static constexpr uint8_t ID = 24;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t player_id;
    static auto fields(auto& r) { return packet_fields(r.player_id); }
    bool operator==(const PacketIntelPickup&) const = default;
};

// 25, to the client.
struct PacketIntelDrop {
    static constexpr uint8_t ID = 25;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t player_id;
    float x, y, z; // where the intel lies, map frame
    static auto fields(auto& r) { return packet_fields(r.player_id, r.x, r.y, r.z); }
    bool operator==(const PacketIntelDrop&) const = default;
};

// 26, to the client. The payload is not read (any length decodes); encodes empty.
struct PacketRestock {
    static constexpr uint8_t ID = 26;
    static constexpr PacketRoute ROUTE{.to_client = true};
    static auto fields(auto&) { return packet_fields(); }
    bool operator==(const PacketRestock&) const = default;
};

// 27, to the client.
struct PacketFogColor {
    static constexpr uint8_t ID = 27;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t unused; // byte 0, which receivers do not read
    PacketColor color;
    static auto fields(auto& r) { return packet_fields(r.unused, r.color); }
    bool operator==(const PacketFogColor&) const = default;
};

// 28.
struct PacketWeaponReload {
    static constexpr uint8_t ID = 28;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true, .relayed = true};
    uint8_t player_id;
    uint8_t mag_ammo;   // bullets in the magazine
    uint8_t spare_ammo; // reserve bullets
    static auto fields(auto& r) { return packet_fields(r.player_id, r.mag_ammo, r.spare_ammo); }
    bool operator==(const PacketWeaponReload&) const = default;
};

// 29, to the server.
struct PacketChangeTeam {
    static constexpr uint8_t ID = 29;
    static constexpr PacketRoute ROUTE{.to_server = true, .sender_id = true};
    uint8_t player_id;
    int8_t team;
    static auto fields(auto& r) { return packet_fields(r.player_id, r.team); }
    bool operator==(const PacketChangeTeam&) const = default;
};

// 30.
struct PacketChangeWeapon {
    static constexpr uint8_t ID = 30;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true, .sender_id = true, .relayed = true};
    uint8_t player_id;
    uint8_t weapon;
    static auto fields(auto& r) { return packet_fields(r.player_id, r.weapon); }
    bool operator==(const PacketChangeWeapon&) const = default;
};

// 31, to the client: an arbitrary challenge, the whole payload (any length).
struct PacketHandshakeInit {
    static constexpr uint8_t ID = 31;
    static constexpr PacketRoute ROUTE{.to_client = true};
    std::vector<uint8_t> challenge;
    static auto fields(auto& r) { return packet_fields(r.challenge); }
    bool operator==(const PacketHandshakeInit&) const = default;
};

// 31, to the server: whether the announced map came from the client's cache.
struct PacketMapCached {
    static constexpr uint8_t ID = 31;
    static constexpr PacketRoute ROUTE{.to_server = true};
    uint8_t cached; // 1 from the cache, else 0
    static auto fields(auto& r) { return packet_fields(r.cached); }
    bool operator==(const PacketMapCached&) const = default;
};

// 32, to the server: the challenge sent back unchanged (any length).
struct PacketHandshakeReturn {
    static constexpr uint8_t ID = 32;
    static constexpr PacketRoute ROUTE{.to_server = true};
    std::vector<uint8_t> challenge;
    static auto fields(auto& r) { return packet_fields(r.challenge); }
    bool operator==(const PacketHandshakeReturn&) const = default;
};

// 33, to the client. The payload is not read (any length decodes); encodes empty.
struct PacketVersionRequest {
    static constexpr uint8_t ID = 33;
    static constexpr PacketRoute ROUTE{.to_client = true};
    static auto fields(auto&) { return packet_fields(); }
    bool operator==(const PacketVersionRequest&) const = default;
};

// 34, to the server. The text runs to the end of the payload without a
// terminator and is kept byte for byte (a NUL in it is text too): the packet
// is 5 bytes plus the text's length.
struct PacketVersionResponse {
    static constexpr uint8_t ID = 34;
    static constexpr PacketRoute ROUTE{.to_server = true};
    uint8_t client_identifier; // one ASCII letter naming the client
    uint8_t major, minor, revision;
    std::string text; // product name, OS and build
    static auto fields(auto& r) {
        return packet_fields(r.client_identifier, r.major, r.minor, r.revision, packet_rest_text(r.text));
    }
    bool operator==(const PacketVersionResponse&) const = default;
};

// 60: a count n, then n (id, version) pairs. A payload shorter than 1 + 2n
// fails to decode; bytes after the pairs are ignored.
struct PacketExtInfoEntry {
    uint8_t id;
    uint8_t version;
    static auto fields(auto& r) { return packet_fields(r.id, r.version); }
    bool operator==(const PacketExtInfoEntry&) const = default;
};
struct PacketExtInfo {
    static constexpr uint8_t ID = 60;
    static constexpr PacketRoute ROUTE{.to_client = true, .to_server = true};
    std::vector<PacketExtInfoEntry> extensions; // at most 255; the count is its size
    static auto fields(auto& r) { return packet_fields(packet_counted(r.extensions)); }
    bool operator==(const PacketExtInfo&) const = default;
};

// 64, to the client. Decodes from 11 bytes or more; receivers handle sub_kind 0 only.
struct PacketPlayerProperties {
    static constexpr uint8_t ID = 64;
    static constexpr PacketRoute ROUTE{.to_client = true};
    uint8_t sub_kind;
    uint8_t player_id;
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t mag_ammo;
    uint8_t spare_ammo;
    int32_t score;
    static auto fields(auto& r) {
        return packet_fields(r.sub_kind, r.player_id, r.health, r.blocks, r.grenades, r.mag_ammo, r.spare_ammo,
                             r.score);
    }
    bool operator==(const PacketPlayerProperties&) const = default;
};

// Every record type, for code that handles them all alike: the tables per id
// below, tests, fuzzing.
#define PM_PACKET_RECORDS(X)                                                                                            \
    X(PacketPositionData) X(PacketOrientationData) X(PacketWorldUpdate) X(PacketInputData) X(PacketWeaponInput)        \
    X(PacketSetHP) X(PacketHit) X(PacketGrenade) X(PacketSetTool) X(PacketSetColor) X(PacketExistingPlayer)            \
    X(PacketShortPlayerData) X(PacketMoveObject) X(PacketCreatePlayer) X(PacketBlockAction) X(PacketBlockLine)         \
    X(PacketStateData) X(PacketKillAction) X(PacketChatMessage) X(PacketMapStart) X(PacketMapChunk)                    \
    X(PacketPlayerLeft) X(PacketTerritoryCapture) X(PacketProgressBar) X(PacketIntelCapture) X(PacketIntelPickup)      \
    X(PacketIntelDrop) X(PacketRestock) X(PacketFogColor) X(PacketWeaponReload) X(PacketChangeTeam)                   \
    X(PacketChangeWeapon) X(PacketHandshakeInit) X(PacketMapCached) X(PacketHandshakeReturn) X(PacketVersionRequest)   \
    X(PacketVersionResponse) X(PacketExtInfo) X(PacketPlayerProperties)

// Per record type T:
//   bool packet_decode(const uint8_t* payload, size_t length, T* out);
//   size_t packet_size(const T& record);  // payload bytes the encoder writes
//   bool packet_encode(const T& record, uint8_t* out, size_t capacity, size_t* length);
#define PM_PACKET_DECLARE(T)                                                                                            \
    bool packet_decode(const uint8_t* payload, size_t length, T* out);                                                 \
    size_t packet_size(const T& record);                                                                               \
    bool packet_encode(const T& record, uint8_t* out, size_t capacity, size_t* length);
PM_PACKET_RECORDS(PM_PACKET_DECLARE)
#undef PM_PACKET_DECLARE

// The whole packet, id byte first; empty when the record cannot be encoded.
template <class T> std::vector<uint8_t> packet_to_bytes(const T& record) {
    std::vector<uint8_t> bytes(1 + packet_size(record));
    bytes[0] = T::ID;
    size_t length = 0;
    if (!packet_encode(record, bytes.data() + 1, bytes.size() - 1, &length)) return {};
    bytes.resize(1 + length);
    return bytes;
}
// Decodes a whole packet (id byte first); false when the id is not T's.
template <class T> bool packet_from_bytes(const uint8_t* bytes, size_t length, T* out) {
    if (length < 1 || bytes[0] != T::ID) return false;
    return packet_decode(bytes + 1, length - 1, out);
}

// ---- Tables per id, from the record list. ----

enum PacketDirection : uint8_t {
    PACKET_TO_CLIENT = 0, // "in" for the client
    PACKET_TO_SERVER = 1, // "out" for the client
};

// What one id means in one direction.
struct PacketInfo {
    const char* name = nullptr; // the record's type name ("PacketSetHP"); null: no record is sent that way
    int16_t min_payload = -1;   // payload bytes below which it fails to decode; -1 with no record
    bool fixed = false;         // the record has one size, min_payload
    PacketTail tail = PACKET_TAIL_NONE;
    bool sender_id = false, relayed = false; // from PacketRoute, to the server only
};

namespace packet_detail {

constexpr bool travels(const PacketRoute& route, PacketDirection direction) {
    return direction == PACKET_TO_CLIENT ? route.to_client : route.to_server;
}

template <class T> constexpr void describe(std::array<std::array<PacketInfo, 2>, 256>& table, const char* name) {
    constexpr PacketLayout layout = packet_layout<T>();
    for (PacketDirection direction : {PACKET_TO_CLIENT, PACKET_TO_SERVER}) {
        if (!travels(T::ROUTE, direction)) continue;
        PacketInfo& info = table[T::ID][direction];
        info.name = name;
        info.min_payload = static_cast<int16_t>(layout.min);
        info.fixed = layout.fixed;
        info.tail = layout.tail;
        info.sender_id = direction == PACKET_TO_SERVER && T::ROUTE.sender_id;
        info.relayed = direction == PACKET_TO_SERVER && T::ROUTE.relayed;
    }
}

// Whether no two records claim one id in one direction.
constexpr bool ids_distinct() {
    std::array<std::array<int, 2>, 256> claims{};
    bool distinct = true;
    auto claim = [&](uint8_t id, const PacketRoute& route) {
        for (PacketDirection direction : {PACKET_TO_CLIENT, PACKET_TO_SERVER})
            if (travels(route, direction) && ++claims[id][direction] > 1) distinct = false;
    };
#define PM_PACKET_CLAIM(T) claim(T::ID, T::ROUTE);
    PM_PACKET_RECORDS(PM_PACKET_CLAIM)
#undef PM_PACKET_CLAIM
    return distinct;
}
static_assert(ids_distinct(), "two records share an id in one direction");

} // namespace packet_detail

// Indexed [id][direction].
inline constexpr std::array<std::array<PacketInfo, 2>, 256> PACKET_INFO = [] {
    std::array<std::array<PacketInfo, 2>, 256> table{};
#define PM_PACKET_DESCRIBE(T) packet_detail::describe<T>(table, #T);
    PM_PACKET_RECORDS(PM_PACKET_DESCRIBE)
#undef PM_PACKET_DESCRIBE
    return table;
}();
constexpr const PacketInfo& packet_info(uint8_t id, PacketDirection direction) { return PACKET_INFO[id][direction]; }

// The fixed part of each id's layout in each direction, in payload bytes,
// indexed [id][direction]: every shorter payload fails to decode, and for
// records of one fixed size it is that size. Variable records may need more
// (a capture-the-flag state data 83, an extension info 1 + 2n). -1 for an id
// not sent that way.
inline constexpr std::array<std::array<int16_t, 2>, 256> PACKET_MIN_PAYLOAD = [] {
    std::array<std::array<int16_t, 2>, 256> table{};
    for (size_t id = 0; id < table.size(); id++)
        for (size_t direction = 0; direction < 2; direction++)
            table[id][direction] = PACKET_INFO[id][direction].min_payload;
    return table;
}();
constexpr int packet_min_payload(uint8_t id, PacketDirection direction) { return PACKET_MIN_PAYLOAD[id][direction]; }
// The record's type name for that id and direction ("PacketSetHP"), or null.
constexpr const char* packet_name(uint8_t id, PacketDirection direction) { return PACKET_INFO[id][direction].name; }
// The largest payload among the records of one fixed size (the grenade's).
inline constexpr size_t PACKET_MAX_FIXED_PAYLOAD = [] {
    size_t largest = 0;
    for (const auto& by_direction : PACKET_INFO)
        for (const PacketInfo& info : by_direction)
            if (info.fixed && size_t(info.min_payload) > largest) largest = size_t(info.min_payload);
    return largest;
}();

namespace packet_detail {

template <class T, class F> bool visit_as(const uint8_t* payload, size_t length, F& on) {
    T record;
    if (!packet_decode(payload, length, &record)) return false;
    on(record);
    return true;
}
template <PacketDirection D, class F> inline constexpr auto VISITORS = [] {
    std::array<bool (*)(const uint8_t*, size_t, F&), 256> table{};
#define PM_PACKET_VISITOR(T)                                                                                           \
    if constexpr (travels(T::ROUTE, D)) table[T::ID] = &visit_as<T, F>;
    PM_PACKET_RECORDS(PM_PACKET_VISITOR)
#undef PM_PACKET_VISITOR
    return table;
}();

} // namespace packet_detail

// Decodes the payload as the record that id names in direction D and calls
// on(record) with it (a T&, which on may change or move from). False, calling
// nothing, when no record travels that way under id or the payload does not
// decode. Only the records of direction D are instantiated for on.
template <PacketDirection D, class F> bool packet_visit(uint8_t id, const uint8_t* payload, size_t length, F&& on) {
    auto visit = packet_detail::VISITORS<D, std::remove_reference_t<F>>[id];
    return visit && visit(payload, length, on);
}

// ---- Text helpers. ----

// A fixed-size text field (the state data's team names): up to its first NUL
// or all size bytes.
std::string packet_text_field(const char* field, size_t size);
// Fills a fixed-size text field: text cut to size bytes, the rest NUL.
void packet_set_text_field(char* field, size_t size, std::string_view text);
