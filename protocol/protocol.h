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
//   receiver picks by direction (packet_min_payload, packet_name).
// - Every function is pure and may run on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// ---- Records, in id order. Offsets in comments are payload offsets. ----

// 0, both directions: a player position (map frame point).
struct PacketPositionData {
    static constexpr uint8_t ID = 0;
    float x, y, z;
    bool operator==(const PacketPositionData&) const = default;
};

// 1, both directions: a view direction (map frame direction).
struct PacketOrientationData {
    static constexpr uint8_t ID = 1;
    float x, y, z;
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
constexpr uint8_t WORLD_UPDATE_ENTRY = 24;
constexpr uint8_t WORLD_UPDATE_ENTRY_WITH_ID = 25;
struct PacketWorldUpdateEntry {
    uint8_t player_id;  // on the wire only in the 25-byte form
    float x, y, z;      // position, map frame
    float dx, dy, dz;   // view direction, map frame
    bool operator==(const PacketWorldUpdateEntry&) const = default;
};
struct PacketWorldUpdate {
    static constexpr uint8_t ID = 2;
    uint8_t entry_size; // WORLD_UPDATE_ENTRY or WORLD_UPDATE_ENTRY_WITH_ID
    std::vector<PacketWorldUpdateEntry> entries;
    bool operator==(const PacketWorldUpdate&) const = default;
};

// 3, both directions. keys: 0x01 forward, 0x02 backward, 0x04 left, 0x08 right,
// 0x10 jump, 0x20 crouch, 0x40 sneak, 0x80 sprint.
struct PacketInputData {
    static constexpr uint8_t ID = 3;
    uint8_t player_id;
    uint8_t keys;
    bool operator==(const PacketInputData&) const = default;
};

// 4, both directions. buttons: 0x01 primary, 0x02 secondary.
struct PacketWeaponInput {
    static constexpr uint8_t ID = 4;
    uint8_t player_id;
    uint8_t buttons;
    bool operator==(const PacketWeaponInput&) const = default;
};

// 5, to the client: the local player's health and where the damage came from.
// Decodes from 10 bytes or more.
struct PacketSetHP {
    static constexpr uint8_t ID = 5;
    uint8_t health;
    uint8_t damage_kind;      // DAMAGE_KIND_PLAYER or other damage
    float source_x, source_y; // map frame
    bool operator==(const PacketSetHP&) const = default;
};

// 5, to the server: a shot or spade hit on a player.
struct PacketHit {
    static constexpr uint8_t ID = 5;
    uint8_t player_id; // the player hit
    uint8_t hit_kind;  // 0 torso, 1 head, 2 arms, 3 legs, 4 spade
    bool operator==(const PacketHit&) const = default;
};

// 6, both directions.
struct PacketGrenade {
    static constexpr uint8_t ID = 6;
    uint8_t player_id;
    float fuse;       // seconds
    float x, y, z;    // map frame
    float vx, vy, vz; // map frame, blocks per 1/32 s
    bool operator==(const PacketGrenade&) const = default;
};

// 7, both directions.
struct PacketSetTool {
    static constexpr uint8_t ID = 7;
    uint8_t player_id;
    uint8_t tool;
    bool operator==(const PacketSetTool&) const = default;
};

// 8, both directions.
struct PacketSetColor {
    static constexpr uint8_t ID = 8;
    uint8_t player_id;
    PacketColor color;
    bool operator==(const PacketSetColor&) const = default;
};

// 9, both directions: a player already in the game, or the client's join
// request (its team, weapon, tool 2, kills 0, block colour and name). 11 fixed
// bytes, then the name with its NUL: a join as "abc" is 15 payload bytes.
struct PacketExistingPlayer {
    static constexpr uint8_t ID = 9;
    uint8_t player_id;
    int8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint32_t kills;
    PacketColor color;
    std::string name; // no NUL inside
    bool operator==(const PacketExistingPlayer&) const = default;
};

// 10, to the client; not accepted there. Any payload, kept as it came.
struct PacketShortPlayerData {
    static constexpr uint8_t ID = 10;
    std::vector<uint8_t> data;
    bool operator==(const PacketShortPlayerData&) const = default;
};

// 11, to the client. Capture the flag: objects 0 and 1 are the intels of team A
// and B, 2 and 3 their bases; territory control: a territory index.
struct PacketMoveObject {
    static constexpr uint8_t ID = 11;
    uint8_t object_id;
    uint8_t team;
    float x, y, z; // map frame
    bool operator==(const PacketMoveObject&) const = default;
};

// 12, to the client: a (re)spawn. 15 fixed bytes, then the name with its NUL.
struct PacketCreatePlayer {
    static constexpr uint8_t ID = 12;
    uint8_t player_id;
    uint8_t weapon;
    int8_t team;
    float x, y, z;    // spawn point, map frame
    std::string name; // no NUL inside
    bool operator==(const PacketCreatePlayer&) const = default;
};

// 13, both directions.
struct PacketBlockAction {
    static constexpr uint8_t ID = 13;
    uint8_t player_id;
    uint8_t action; // BlockAction
    int32_t x, y, z; // map frame block
    bool operator==(const PacketBlockAction&) const = default;
};

// 14, both directions.
struct PacketBlockLine {
    static constexpr uint8_t ID = 14;
    uint8_t player_id;
    int32_t start_x, start_y, start_z; // map frame blocks
    int32_t end_x, end_y, end_z;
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
struct StateDataBase {
    float x, y, z; // map frame
    bool operator==(const StateDataBase&) const = default;
};
struct StateDataCtf {
    uint8_t score[2]; // team A, team B
    uint8_t capture_limit;
    uint8_t intel_flags; // bit 0: team A's intel is carried; bit 1: team B's
    StateDataIntel intel[2];
    StateDataBase base[2];
    bool operator==(const StateDataCtf&) const = default;
};
// Mode data, territory control (209 bytes): always 16 records on the wire,
// of which the first territory_count (kept as received; may exceed 16) are used.
constexpr int STATE_DATA_TERRITORIES = 16;
struct StateDataTerritory {
    float x, y, z; // map frame
    uint8_t team;  // 0, 1, or another value for neutral
    bool operator==(const StateDataTerritory&) const = default;
};
struct StateDataTc {
    uint8_t territory_count;
    StateDataTerritory territory[STATE_DATA_TERRITORIES];
    bool operator==(const StateDataTc&) const = default;
};
constexpr size_t STATE_DATA_FIXED = 31;
constexpr size_t STATE_DATA_CTF_SIZE = 52;
constexpr size_t STATE_DATA_TC_SIZE = 209;

// 15, to the client. 31 fixed bytes, then the mode data gamemode selects: 52
// bytes for capture the flag, 209 for territory control, none for any other
// value (the payload must hold all of it). Only the member gamemode names is
// decoded (the other is left zero) and encoded.
struct PacketStateData {
    static constexpr uint8_t ID = 15;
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
    bool operator==(const PacketStateData&) const = default;
};

// 16, to the client.
struct PacketKillAction {
    static constexpr uint8_t ID = 16;
    uint8_t victim_id;
    uint8_t killer_id;
    uint8_t kind;         // KillKind; receivers ignore kinds above 6
    uint8_t respawn_time; // seconds
    bool operator==(const PacketKillAction&) const = default;
};

// 17, both directions. The text runs to its NUL or the end of the payload; the
// encoder always writes the NUL, which the client's outgoing form needs and the
// incoming form allows (a chat "hi" is 5 payload bytes).
struct PacketChatMessage {
    static constexpr uint8_t ID = 17;
    uint8_t player_id;
    uint8_t kind; // ChatKind
    std::string text; // no NUL inside
    bool operator==(const PacketChatMessage&) const = default;
};

// 18, to the client. A 4-byte payload carries only the size; any other length
// also a CRC-32 and a NUL-terminated name and must hold at least 8 bytes (5 to
// 7 bytes fail to decode). Without has_crc the encoder writes the 4-byte form
// and refuses a record that has a CRC or a name it would drop.
struct PacketMapStart {
    static constexpr uint8_t ID = 18;
    uint32_t size; // compressed map bytes that follow in chunks
    bool has_crc;
    uint32_t crc32;
    std::string name; // no NUL inside
    bool operator==(const PacketMapStart&) const = default;
};

// 19, to the client: the next piece of the map's zlib stream (any length).
struct PacketMapChunk {
    static constexpr uint8_t ID = 19;
    std::vector<uint8_t> data;
    bool operator==(const PacketMapChunk&) const = default;
};

// 20, to the client.
struct PacketPlayerLeft {
    static constexpr uint8_t ID = 20;
    uint8_t player_id;
    bool operator==(const PacketPlayerLeft&) const = default;
};

// 21, to the client.
struct PacketTerritoryCapture {
    static constexpr uint8_t ID = 21;
    uint8_t territory; // index
    uint8_t winning;   // non-zero: this capture wins the game
    uint8_t team;      // new owner
    bool operator==(const PacketTerritoryCapture&) const = default;
};

// 22, to the client.
struct PacketProgressBar {
    static constexpr uint8_t ID = 22;
    uint8_t territory; // index
    uint8_t team;      // capturing team
    int8_t rate;       // direction and speed of the progress
    float progress;    // 0..1 meant; kept as received
    bool operator==(const PacketProgressBar&) const = default;
};

// 23, to the client.
struct PacketIntelCapture {
    static constexpr uint8_t ID = 23;
    uint8_t player_id; // the capturer
    uint8_t winning;
    bool operator==(const PacketIntelCapture&) const = default;
};

// 24, to the client.
struct PacketIntelPickup {
    static constexpr uint8_t ID = 24;
    uint8_t player_id;
    bool operator==(const PacketIntelPickup&) const = default;
};

// 25, to the client.
struct PacketIntelDrop {
    static constexpr uint8_t ID = 25;
    uint8_t player_id;
    float x, y, z; // where the intel lies, map frame
    bool operator==(const PacketIntelDrop&) const = default;
};

// 26, to the client. The payload is not read (any length decodes); encodes empty.
struct PacketRestock {
    static constexpr uint8_t ID = 26;
    bool operator==(const PacketRestock&) const = default;
};

// 27, to the client.
struct PacketFogColor {
    static constexpr uint8_t ID = 27;
    uint8_t unused; // byte 0, which receivers do not read
    PacketColor color;
    bool operator==(const PacketFogColor&) const = default;
};

// 28, both directions.
struct PacketWeaponReload {
    static constexpr uint8_t ID = 28;
    uint8_t player_id;
    uint8_t mag_ammo;   // bullets in the magazine
    uint8_t spare_ammo; // reserve bullets
    bool operator==(const PacketWeaponReload&) const = default;
};

// 29, to the server.
struct PacketChangeTeam {
    static constexpr uint8_t ID = 29;
    uint8_t player_id;
    int8_t team;
    bool operator==(const PacketChangeTeam&) const = default;
};

// 30, both directions.
struct PacketChangeWeapon {
    static constexpr uint8_t ID = 30;
    uint8_t player_id;
    uint8_t weapon;
    bool operator==(const PacketChangeWeapon&) const = default;
};

// 31, to the client: an arbitrary challenge, the whole payload (any length).
struct PacketHandshakeInit {
    static constexpr uint8_t ID = 31;
    std::vector<uint8_t> challenge;
    bool operator==(const PacketHandshakeInit&) const = default;
};

// 31, to the server: whether the announced map came from the client's cache.
struct PacketMapCached {
    static constexpr uint8_t ID = 31;
    uint8_t cached; // 1 from the cache, else 0
    bool operator==(const PacketMapCached&) const = default;
};

// 32, to the server: the challenge sent back unchanged (any length).
struct PacketHandshakeReturn {
    static constexpr uint8_t ID = 32;
    std::vector<uint8_t> challenge;
    bool operator==(const PacketHandshakeReturn&) const = default;
};

// 33, to the client. The payload is not read (any length decodes); encodes empty.
struct PacketVersionRequest {
    static constexpr uint8_t ID = 33;
    bool operator==(const PacketVersionRequest&) const = default;
};

// 34, to the server. The text runs to the end of the payload without a
// terminator and is kept byte for byte (a NUL in it is text too): the packet
// is 5 bytes plus the text's length.
struct PacketVersionResponse {
    static constexpr uint8_t ID = 34;
    uint8_t client_identifier; // one ASCII letter naming the client
    uint8_t major, minor, revision;
    std::string text; // product name, OS and build
    bool operator==(const PacketVersionResponse&) const = default;
};

// 60, both directions: a count n, then n (id, version) pairs. A payload
// shorter than 1 + 2n fails to decode; bytes after the pairs are ignored.
struct PacketExtInfoEntry {
    uint8_t id;
    uint8_t version;
    bool operator==(const PacketExtInfoEntry&) const = default;
};
struct PacketExtInfo {
    static constexpr uint8_t ID = 60;
    std::vector<PacketExtInfoEntry> extensions; // at most 255; the count is its size
    bool operator==(const PacketExtInfo&) const = default;
};

// 64, to the client. Decodes from 11 bytes or more; receivers handle sub_kind 0 only.
struct PacketPlayerProperties {
    static constexpr uint8_t ID = 64;
    uint8_t sub_kind;
    uint8_t player_id;
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t mag_ammo;
    uint8_t spare_ammo;
    int32_t score;
    bool operator==(const PacketPlayerProperties&) const = default;
};

// Every record type, for code that handles them all alike (tests, fuzzing).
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

// ---- Sizes per id, for 256-entry dispatch tables. ----

enum PacketDirection : uint8_t {
    PACKET_TO_CLIENT = 0, // "in" for the client
    PACKET_TO_SERVER = 1, // "out" for the client
};
// The fixed part of each id's layout in each direction, in payload bytes,
// indexed [id][direction]: every shorter payload fails to decode, and for
// records of one fixed size it is that size. Variable records may need more
// (a capture-the-flag state data 83, an extension info 1 + 2n). -1 for an id
// not sent that way.
inline constexpr std::array<std::array<int16_t, 2>, 256> PACKET_MIN_PAYLOAD = [] {
    std::array<std::array<int16_t, 2>, 256> t{};
    for (auto& entry : t) entry = {-1, -1};
    auto both = [&t](uint8_t id, int16_t to_client, int16_t to_server) { t[id] = {to_client, to_server}; };
    both(PacketPositionData::ID, 12, 12);
    both(PacketOrientationData::ID, 12, 12);
    both(PacketWorldUpdate::ID, 24, -1);
    both(PacketInputData::ID, 2, 2);
    both(PacketWeaponInput::ID, 2, 2);
    both(PacketSetHP::ID, 10, 2); // PacketHit to the server
    both(PacketGrenade::ID, 29, 29);
    both(PacketSetTool::ID, 2, 2);
    both(PacketSetColor::ID, 4, 4);
    both(PacketExistingPlayer::ID, 11, 11);
    both(PacketShortPlayerData::ID, 0, -1);
    both(PacketMoveObject::ID, 14, -1);
    both(PacketCreatePlayer::ID, 15, -1);
    both(PacketBlockAction::ID, 14, 14);
    both(PacketBlockLine::ID, 25, 25);
    both(PacketStateData::ID, 31, -1);
    both(PacketKillAction::ID, 4, -1);
    both(PacketChatMessage::ID, 2, 2);
    both(PacketMapStart::ID, 4, -1);
    both(PacketMapChunk::ID, 0, -1);
    both(PacketPlayerLeft::ID, 1, -1);
    both(PacketTerritoryCapture::ID, 3, -1);
    both(PacketProgressBar::ID, 7, -1);
    both(PacketIntelCapture::ID, 2, -1);
    both(PacketIntelPickup::ID, 1, -1);
    both(PacketIntelDrop::ID, 13, -1);
    both(PacketRestock::ID, 0, -1);
    both(PacketFogColor::ID, 4, -1);
    both(PacketWeaponReload::ID, 3, 3);
    both(PacketChangeTeam::ID, -1, 2);
    both(PacketChangeWeapon::ID, 2, 2);
    both(PacketHandshakeInit::ID, 0, 1); // PacketMapCached to the server
    both(PacketHandshakeReturn::ID, -1, 0);
    both(PacketVersionRequest::ID, 0, -1);
    both(PacketVersionResponse::ID, -1, 4);
    both(PacketExtInfo::ID, 1, 1);
    both(PacketPlayerProperties::ID, 11, -1);
    return t;
}();
constexpr int packet_min_payload(uint8_t id, PacketDirection direction) { return PACKET_MIN_PAYLOAD[id][direction]; }
// The record's type name for that id and direction ("PacketSetHP"), or null.
const char* packet_name(uint8_t id, PacketDirection direction);
// The largest payload among the records of one fixed size (the grenade's).
constexpr size_t PACKET_MAX_FIXED_PAYLOAD = 29;

// ---- Text helpers. ----

// A fixed-size text field (the state data's team names): up to its first NUL
// or all size bytes.
std::string packet_text_field(const char* field, size_t size);
// Fills a fixed-size text field: text cut to size bytes, the rest NUL.
void packet_set_text_field(char* field, size_t size, std::string_view text);
