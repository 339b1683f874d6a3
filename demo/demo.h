#pragma once
// Demo files: a recorded game as the packets one client received, with their
// times, the recording player's view, and keyframes of the whole game state
// every ten seconds of game time, so a player can seek anywhere at once.
// docs/demo-format.md is the byte-level description; this header is its
// reader and writer. A library: it depends on nothing else of ours (libdeflate
// compresses the maps), so the client, the server and the demo tool share it.
//
//     DemoWriter w;
//     demo_writer_open(&w, "x.demo", header, &error);
//     demo_write_packet(&w, time_ms, bytes, n);       // every packet received
//     demo_write_view(&w, time_ms, view);             // the recorder's view, 20 a second
//     demo_write_keyframe(&w, time_ms, state, vxl, vxl_size); // every 10 s
//     demo_writer_flush(&w);                          // once a frame: a crash keeps it
//     demo_writer_finish(&w, duration_ms, &error);    // index, counts, duration
//
//     DemoFile f;
//     demo_load("x.demo", &f, &error);                // header and index (or a scan)
//     for (uint64_t at = demo_records_begin(f); at < f.records_end; at = r.next)
//         demo_record_read(f, at, &r, &error);
//
// Times are milliseconds since the recording started. Positions, directions
// and velocities are in the map frame (x, y horizontal, z down), velocities in
// blocks per 1/32 s, as on the wire. Nothing here is shared between threads:
// one thread owns a writer or a file. No function throws; failures return
// false with one line in *error saying what is wrong and where.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr char DEMO_MAGIC[8] = {'P', 'M', 'D', 'E', 'M', 'O', '\r', '\n'};
constexpr uint16_t DEMO_FORMAT_VERSION = 1;
constexpr size_t DEMO_HEADER_SIZE = 256;
// Every record: type, time, length, then the payload and its CRC-32.
constexpr size_t DEMO_RECORD_HEAD = 9;
constexpr size_t DEMO_RECORD_TAIL = 4;
// A keyframe is due this often (game time).
constexpr uint32_t DEMO_KEYFRAME_INTERVAL_MS = 10000;
// The recorder's view is written this often.
constexpr uint32_t DEMO_VIEW_INTERVAL_MS = 50;
// The maps of this game: 512 x 512 columns, 64 deep.
constexpr uint32_t DEMO_MAP_COLUMNS = 512 * 512;
// No payload, section or map is larger than this: a length beyond it is
// damage, not data (a whole map is at most a few megabytes).
constexpr uint32_t DEMO_LENGTH_LIMIT = 64u << 20;

enum DemoFlag : uint32_t {
    DEMO_FLAG_FINISHED = 1, // duration, counts and index are filled in
    DEMO_FLAG_SERVER = 2,   // recorded by a server: no view records
};

enum DemoRecordType : uint8_t {
    DEMO_RECORD_PACKET = 1,   // one received packet, id byte first
    DEMO_RECORD_VIEW = 2,     // DemoView
    DEMO_RECORD_KEYFRAME = 3, // sections
    DEMO_RECORD_INDEX = 4,    // the keyframes' times and offsets; last in a finished file
};

enum DemoSection : uint8_t {
    DEMO_SECTION_MAP_FULL = 1,  // the map as zlib-compressed VXL
    DEMO_SECTION_MAP_DELTA = 2, // the columns that differ from an earlier full map
    DEMO_SECTION_GAME = 3,
    DEMO_SECTION_PLAYER = 4, // one per player slot in use
    DEMO_SECTION_CHAT = 5,
    DEMO_SECTION_VIEW = 6, // the recorder's last view
};

constexpr uint8_t DEMO_MODE_UNKNOWN = 255;

struct DemoHeader {
    uint16_t version = DEMO_FORMAT_VERSION;
    uint32_t flags = 0;
    std::string program_version; // at most 15 bytes are kept
    int64_t start_time = 0;      // Unix time in seconds, UTC
    uint32_t duration_ms = 0;    // filled in when the recording ends
    uint32_t packet_count = 0;   // likewise
    uint32_t keyframe_count = 0; // likewise
    uint64_t index_offset = 0;   // of the index record; 0 while recording
    uint32_t map_crc = 0;        // CRC-32 of the map's VXL bytes as announced
    uint8_t game_mode = DEMO_MODE_UNKNOWN; // 0 capture the flag, 1 territory control
    std::string server_name;    // at most 63 bytes
    std::string server_address; // at most 63 bytes ("kro://host:port")
    std::string map_name;       // at most 47 bytes
};

// What the recording player saw at one moment.
struct DemoView {
    uint8_t player_id = 0;
    uint8_t camera_mode = 0; // the client's camera mode (0 overview .. 4 death camera)
    uint8_t tool = 0;
    uint8_t keys = 0;
    uint8_t buttons = 0;
    float position[3] = {};    // the body's reference point
    float orientation[3] = {}; // where the body looks, unit
    float camera_position[3] = {};
    float camera_direction[3] = {}; // unit
};
constexpr size_t DEMO_VIEW_SIZE = 54;

enum DemoPlayerFlag : uint8_t {
    DEMO_PLAYER_ALIVE = 1,
    DEMO_PLAYER_IN_AIR = 2,
    DEMO_PLAYER_IN_WATER = 4,
};

// A player slot in use (connected) at a keyframe.
struct DemoPlayer {
    uint8_t id = 0;
    uint8_t flags = 0; // DemoPlayerFlag
    int8_t team = 0;   // 0, 1, or -1 spectator
    uint8_t weapon = 0;
    uint8_t tool = 0;
    uint8_t keys = 0;
    uint8_t buttons = 0;
    uint8_t color[3] = {}; // block colour: red, green, blue
    int32_t kills = 0;
    int32_t mag_ammo = 0;
    int32_t spare_ammo = 0;
    float position[3] = {};
    float velocity[3] = {};
    float orientation[3] = {};
    std::string name; // at most 19 bytes
};

struct DemoTeam {
    std::string name; // at most 10 bytes
    uint8_t red = 0, green = 0, blue = 0;
};

// The game records: sides, mode and its objects, fog, the recording player's
// inventory and last damage, and the notice on screen. Times are ages: seconds
// before the keyframe's own time (negative: none yet).
struct DemoGame {
    uint8_t local_player_id = 0;
    uint8_t gamemode = 0;
    DemoTeam teams[2];
    uint8_t fog[3] = {}; // red, green, blue
    uint8_t ctf[52] = {};  // capture the flag's record, as the state data carries it
    uint8_t tc[209] = {};  // territory control's record, likewise
    uint8_t progress_territory = 0, progress_team = 0;
    float progress = 0, progress_rate = 0, progress_age = -1;
    uint8_t health = 100, blocks = 50, grenades = 3, ammo = 0, ammo_spare = 0, reloading = 0;
    float damage_age = -1;
    float damage_source[2] = {}; // map x, y
    float death_age = -1;
    uint8_t respawn_delay = 0;
    std::string notice_text; // at most 255 bytes; empty: none
    uint32_t notice_color = 0; // red in the low byte
    float notice_age = 0, notice_duration = 0;
};

struct DemoChatLine {
    uint8_t channel = 0;    // 0 messages, 1 events
    uint32_t color = 0;     // red in the low byte
    float age = 0;
    std::string text;       // at most 255 bytes
};

// Everything a keyframe holds besides the map.
struct DemoKeyframe {
    DemoGame game;
    std::vector<DemoPlayer> players;
    std::vector<DemoChatLine> chat; // each channel's lines newest first
    bool has_view = false;
    DemoView view;
};

struct DemoIndexEntry {
    uint32_t time_ms;
    uint64_t offset; // of the keyframe record
};

// ------------------------------------------------------------------ writing

struct DemoWriter {
    FILE* file = nullptr;
    std::string path;
    DemoHeader header;
    uint64_t end = 0; // bytes written
    uint32_t last_time = 0;
    std::vector<DemoIndexEntry> index;
    std::vector<uint8_t> scratch;
    // The last full map, which later keyframes' maps are written against.
    uint64_t base_offset = 0;
    std::vector<uint8_t> base_vxl;
    std::vector<uint32_t> base_columns;
    size_t base_compressed = 0;
    // Compression of full maps (libdeflate's levels).
    int compress_level = 6;
    bool failed = false; // a write failed: nothing more is written
    std::string error;
    DemoWriter() = default;
    DemoWriter(const DemoWriter&) = delete;
    DemoWriter& operator=(const DemoWriter&) = delete;
    ~DemoWriter(); // closes the file, unfinished
};

// Creates the file (replacing one of that name) and writes the header. False
// with the reason when it cannot be created.
bool demo_writer_open(DemoWriter* writer, const char* path, const DemoHeader& header, std::string* error);
// Writes writer->header over the one at the start of the file (the server's
// and the map's names become known after the recording starts).
void demo_writer_update_header(DemoWriter* writer);
// Times never go backwards in a file: an earlier time is written as the last one.
void demo_write_packet(DemoWriter* writer, uint32_t time_ms, const uint8_t* packet, size_t length);
void demo_write_view(DemoWriter* writer, uint32_t time_ms, const DemoView& view);
// The state and the whole map as VXL bytes (DEMO_MAP_COLUMNS columns). The
// map goes in full the first time and whenever the columns changed since the
// last full map would compress to more than a quarter of it; otherwise as
// those columns.
void demo_write_keyframe(DemoWriter* writer, uint32_t time_ms, const DemoKeyframe& state, const uint8_t* vxl,
                         size_t vxl_size);
// Hands what was written to the system: a killed program leaves a file that
// plays up to here.
void demo_writer_flush(DemoWriter* writer);
// Writes the index, fills in the header's duration and counts, closes. False
// when any write failed (the file then plays as far as it got).
bool demo_writer_finish(DemoWriter* writer, uint32_t duration_ms, std::string* error);
bool demo_writer_is_open(const DemoWriter* writer);

// ------------------------------------------------------------------ reading

struct DemoFile {
    std::vector<uint8_t> bytes;
    DemoHeader header;
    std::vector<DemoIndexEntry> keyframes;
    uint32_t packet_count = 0;
    uint32_t duration_ms = 0; // the last record's time when the header has none
    uint64_t records_end = 0; // past the last record before the index
    bool finished = false;    // the header and the index were used as written
    // A recording that ended without being finished (a crash, a kill): it
    // plays up to its last complete record; `warning` says where it ends.
    bool cut_off = false;
    std::string warning;
};

struct DemoRecord {
    uint8_t type = 0;
    uint32_t time_ms = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    uint64_t offset = 0; // of the record
    uint64_t next = 0;   // of the record after it
};

// The header alone, from the first DEMO_HEADER_SIZE bytes.
bool demo_header_decode(const uint8_t* bytes, size_t length, DemoHeader* header, std::string* error);
bool demo_read_header(const char* path, DemoHeader* header, std::string* error);
// A whole file: its header, then the index of a finished file, or a scan of
// every record of an unfinished one (which stops at the first incomplete
// one). Wrong magic, another format version, a damaged or lying index, a
// record running past the end or failing its checksum, and times going
// backwards are errors.
bool demo_parse(std::vector<uint8_t> bytes, DemoFile* file, std::string* error);
bool demo_load(const char* path, DemoFile* file, std::string* error);
uint64_t demo_records_begin(const DemoFile& file);
// One record, its checksum checked.
bool demo_record_read(const DemoFile& file, uint64_t offset, DemoRecord* record, std::string* error);
bool demo_view_decode(const uint8_t* payload, size_t length, DemoView* view);
// The keyframe at `offset`: its state, and the whole map as VXL bytes (a map
// written against an earlier full one is put together with it).
bool demo_keyframe_read(const DemoFile& file, uint64_t offset, DemoKeyframe* state, std::vector<uint8_t>* vxl,
                        std::string* error);
// The last keyframe at or before `time_ms`, or null when none is.
const DemoIndexEntry* demo_keyframe_before(const DemoFile& file, uint32_t time_ms);
// Everything: every record's checksum and time, every view's size, every
// keyframe decoded, and the index against the records. What the demo tool and
// the fuzz target run.
bool demo_check(const DemoFile& file, std::string* error);

// ------------------------------------------------------------------ the map in keyframes

// The byte offset where each of `columns` VXL columns starts, and one more
// for the end; false when the data ends inside a column or has bytes left.
bool demo_vxl_columns(const uint8_t* vxl, size_t length, uint32_t columns, std::vector<uint32_t>* offsets);
// The columns of `current` that differ from `base`: a count, then per column
// its index, its byte length and its bytes (the MAP_DELTA section, before
// compression).
void demo_delta_make(const uint8_t* base, const std::vector<uint32_t>& base_columns, const uint8_t* current,
                     const std::vector<uint32_t>& current_columns, std::vector<uint8_t>* delta);
// The map `base` with the delta's columns put in; false on a malformed delta.
bool demo_delta_apply(const uint8_t* base, const std::vector<uint32_t>& base_columns, const uint8_t* delta,
                      size_t delta_length, std::vector<uint8_t>* out, std::string* error);

// A text made safe to use in a file name on any file system: letters, digits,
// '-', '.' and '_' kept, anything else becoming '_', at most `limit` bytes, no
// leading dot; "unnamed" for nothing left.
std::string demo_safe_name(const std::string& text, size_t limit);
