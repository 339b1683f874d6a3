// Recording the game as it arrives. Packets before the map start (the
// server's questions) wait in memory: the file is named after the map, which
// the map start announces.
#include "net/demo.h"

#include "base/file.h"
#include "base/log.h"
#include "base/version.h"
#include "core/window.h"
#include "game/gamestate.h"
#include "net/network.h"
#include "protocol/protocol.h"
#include "world/map.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>

const char* demo_folder = "demos";

namespace {

// What a server says before its map (its questions, a welcome) is a few
// packets of a few bytes; more is not a game.
constexpr size_t EARLY_PACKETS_MAX = 256, EARLY_BYTES_MAX = 64 * 1024;
// A recording ends here: a 30-minute game is about 10 MB, and a server
// flooding the client cannot fill its disk.
constexpr uint64_t RECORDING_BYTES_MAX = uint64_t(1) << 30;
constexpr size_t NAME_PART = 40;

// A packet that came before the file could be opened, with its arrival in window_time_precise
// seconds, so that it is written at its true time.
struct EarlyPacket {
    double time;
    std::vector<uint8_t> bytes;
};

// Holds what is wanted (auto_on, the explicit path, armed, the server name) and the file being
// written. finish ends only the file, so the wishes still apply to the next map; demo_record_stop
// clears them too, all but auto_on.
struct RecordState {
    bool auto_on = false;
    std::string explicit_path;
    // Files opened for explicit_path so far; the first gets the path itself, later ones a number.
    int explicit_part = 0;
    bool armed = false; // F10 before a map was in play
    std::string server_name;

    DemoWriter writer;
    bool open = false;
    double start = 0; // window time of the recording's time 0
    std::vector<EarlyPacket> early;
    size_t early_bytes = 0;
    // Set when the state data arrives or F10 starts a recording mid-game; demo_record_frame writes
    // the keyframe once the map has loaded.
    bool keyframe_due = false;
    // Views and the periodic keyframes wait for the first keyframe.
    bool has_keyframe = false;
    double last_keyframe = 0;
    double last_view = -1;

    // The last map start seen, recorded or not (F10 names its file after it).
    std::string map_name;
    uint32_t map_crc = 0;
};

RecordState& state() {
    static RecordState s;
    return s;
}

uint32_t ms_since(double start) {
    const double t = (window_time_precise() - start) * 1000.0;
    return t <= 0 ? 0 : static_cast<uint32_t>(t);
}

// Packets played back from a demo take the same handlers as live ones, so playback must rule
// recording out.
bool wanted() {
    const RecordState& s = state();
    return !demo_playing() && (s.auto_on || s.armed || !s.explicit_path.empty());
}

std::string with_part(const std::string& path, int part) {
    if (part <= 1) return path;
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot counts only after the last slash: part 2 of "a.b/game.demo" is "a.b/game_2.demo", and
    // of "a.b/game" it is "a.b/game_2".
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? path.substr(0, dot) : path;
    return stem + "_" + std::to_string(part) + (has_ext ? path.substr(dot) : "");
}

std::string automatic_path() {
    const RecordState& s = state();
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M", &local);
    std::string server = s.server_name.empty() ? network_server_address() : s.server_name;
    const std::string base = std::string(demo_folder) + "/" + date + "_" + demo_safe_name(server, NAME_PART) + "_" +
                             demo_safe_name(s.map_name, NAME_PART);
    std::string path = base + ".demo";
    // The date goes down to the minute only, so two recordings of one map within a minute would
    // share a name; the second gets "_2".
    for (int n = 2; file_exists(path.c_str()); n++) path = base + "_" + std::to_string(n) + ".demo";
    return path;
}

bool open_file(double start) {
    RecordState& s = state();
    std::string path;
    if (!s.explicit_path.empty()) {
        // The part is counted before the file opens, so a failed attempt uses up its number.
        path = with_part(s.explicit_path, ++s.explicit_part);
    } else {
        if (!file_dir_exists(demo_folder)) file_make_dir(demo_folder);
        path = automatic_path();
    }
    DemoHeader h;
    h.program_version = PITCHMOOR_VERSION;
    // The time of day at the recording's time 0, not now: when the first early packet came 12 s
    // ago, the header says 12 s ago.
    h.start_time = static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(window_time_precise() - start);
    h.server_name = s.server_name;
    h.server_address = network_server_address();
    h.map_name = s.map_name;
    h.map_crc = s.map_crc;
    std::string error;
    if (!demo_writer_open(&s.writer, path.c_str(), h, &error)) {
        log_error("Could not record the demo: %s", error.c_str());
        return false;
    }
    s.open = true;
    s.start = start;
    // Cleared for the new file, so a caller that wants a keyframe at once must set it after this
    // call.
    s.keyframe_due = false;
    s.has_keyframe = false;
    s.last_view = -1;
    // F10 asks for one recording. When the file fails to open this line is not reached, and the
    // next map start tries again.
    s.armed = false;
    log_info("Recording the demo %s", path.c_str());
    return true;
}

void write_packet(const uint8_t* packet, size_t length, double when) {
    RecordState& s = state();
    // A time before the start would be negative, which does not convert to an unsigned number, so
    // it becomes 0.
    const uint32_t t = when <= s.start ? 0 : static_cast<uint32_t>((when - s.start) * 1000.0);
    demo_write_packet(&s.writer, t, packet, length);
}

void note_map_start(const uint8_t* packet, size_t length) {
    RecordState& s = state();
    PacketMapStart start;
    // The first byte is the packet id; the record follows it. A packet that does not decode leaves
    // the last map's name in place.
    if (!packet_decode(packet + 1, length - 1, &start)) return;
    // A map start without a checksum leaves the name empty, and demo_record_toggle then waits for
    // the next map instead of starting at once.
    s.map_name = start.has_crc ? start.name : std::string();
    s.map_crc = start.has_crc ? start.crc32 : 0;
}

void note_state_data(const uint8_t* packet, size_t length) {
    RecordState& s = state();
    PacketStateData data;
    if (!s.open || !packet_decode(packet + 1, length - 1, &data)) return;
    // Only marked here, because the map may still be loading. The game mode was not known when the
    // header was written, so the header is updated as well.
    s.keyframe_due = true;
    s.writer.header.game_mode = data.gamemode;
    demo_writer_update_header(&s.writer);
}

void write_keyframe() {
    RecordState& s = state();
    BlockMapBytes vxl;
    {
        // The lock covers the encoding only; writing the encoded bytes to the file does not hold
        // up other users of the map.
        std::shared_lock<std::shared_mutex> guard(map_lock);
        vxl = blockmap_encode_whole(&block_map);
    }
    if (!vxl.data) PM_OUT_OF_MEMORY();
    demo_write_keyframe(&s.writer, ms_since(s.start), demo_state_capture(window_time()), vxl.data.get(), vxl.size);
    // The writer's record buffer grew to the whole keyframe (MB); packets,
    // all that comes until the next one, need a few hundred bytes.
    std::vector<uint8_t>().swap(s.writer.scratch);
    s.keyframe_due = false;
    s.has_keyframe = true;
    s.last_keyframe = window_time_precise();
}

void finish() {
    RecordState& s = state();
    if (!s.open) return;
    std::string error;
    // Copied so that the messages below do not depend on what demo_writer_finish leaves in the
    // writer.
    const std::string path = s.writer.path;
    if (demo_writer_finish(&s.writer, ms_since(s.start), &error))
        log_info("Saved the demo %s", path.c_str());
    else
        log_error("The demo %s may be incomplete: %s", path.c_str(), error.c_str());
    // Closed even when finishing failed, so the next map can open a new file.
    s.open = false;
    s.has_keyframe = false;
}

} // namespace

void demo_record_set_auto(bool on) {
    state().auto_on = on;
}

void demo_record_to(const char* path) {
    RecordState& s = state();
    // Null or "" takes the request back.
    s.explicit_path = path ? path : "";
    s.explicit_part = 0;
}

void demo_record_server_name(const char* name) {
    state().server_name = name ? name : "";
}

bool demo_recording() {
    return state().open;
}

uint32_t demo_record_time_ms() {
    return state().open ? ms_since(state().start) : 0;
}

const std::string& demo_record_path() {
    // The function returns a reference, so the empty string must outlive the call.
    static const std::string none;
    return state().open ? state().writer.path : none;
}

void demo_record_toggle() {
    RecordState& s = state();
    if (s.open) {
        // Ends this file only: with automatic recording on, the next map is recorded again.
        finish();
        return;
    }
    if (demo_playing()) return;
    if (network_connected() && !gamestate.map_loading && !s.map_name.empty()) {
        // The map start and state data of a running game have already passed, so the file needs a
        // keyframe to begin from.
        if (open_file(window_time_precise())) s.keyframe_due = true;
    } else {
        s.armed = true;
        log_info("A demo will be recorded from the next map");
    }
}

void demo_record_packet(const uint8_t* packet, size_t length) {
    if (length == 0) return;
    RecordState& s = state();
    const double now = window_time_precise();
    const uint8_t id = packet[0];
    // Before the check for a recording, so that F10 knows the map even when nothing was being
    // recorded as it began.
    if (id == PacketMapStart::ID) note_map_start(packet, length);
    if (!s.open && !wanted()) return;
    if (id == PacketMapStart::ID) {
        // Every map is a demo of its own.
        if (s.open && s.has_keyframe) finish();
        if (!s.open) {
            // Time 0 is the arrival of the first early packet, so the packets before the map keep
            // their spacing.
            const double start = s.early.empty() ? now : s.early.front().time;
            if (open_file(start))
                for (const EarlyPacket& e : s.early) write_packet(e.bytes.data(), e.bytes.size(), e.time);
            // Dropped even when the file could not be opened.
            s.early.clear();
            s.early_bytes = 0;
        }
    }
    if (!s.open) {
        // Past either limit, new packets are dropped and the earliest are kept.
        if (s.early.size() < EARLY_PACKETS_MAX && s.early_bytes + length <= EARLY_BYTES_MAX) {
            s.early.push_back({now, std::vector<uint8_t>(packet, packet + length)});
            s.early_bytes += length;
        }
        return;
    }
    // The map start itself is written here, after the early packets that came before it.
    write_packet(packet, length, now);
    if (id == PacketStateData::ID) note_state_data(packet, length);
    // Checked after writing, so the file passes the limit by at least part of its last record.
    if (s.open && s.writer.end > RECORDING_BYTES_MAX) {
        log_warn("The demo %s passed %llu MiB and ends there", s.writer.path.c_str(),
                 static_cast<unsigned long long>(RECORDING_BYTES_MAX >> 20));
        finish();
    }
}

void demo_record_frame() {
    RecordState& s = state();
    if (!s.open) {
        if (!network_connected()) {
            // Packets of a connection that ended before its map must not open the next one's
            // recording.
            s.early.clear();
            s.early_bytes = 0;
        }
        return;
    }
    if (!network_connected()) {
        demo_record_stop();
        return;
    }
    const double now = window_time_precise();
    // During loading the map is not whole, so a keyframe that falls due then waits for the first
    // frame after it.
    if (!gamestate.map_loading &&
        (s.keyframe_due || (s.has_keyframe && now - s.last_keyframe >= DEMO_KEYFRAME_INTERVAL_MS / 1000.0)))
        write_keyframe();
    if (s.has_keyframe && (s.last_view < 0 || now - s.last_view >= DEMO_VIEW_INTERVAL_MS / 1000.0)) {
        demo_write_view(&s.writer, ms_since(s.start), demo_view_capture());
        s.last_view = now;
    }
    demo_writer_flush(&s.writer);
}

// Also drops the path from demo_record_to and the server's name, so both must be set after this
// call to count for the next recording.
void demo_record_stop() {
    RecordState& s = state();
    finish();
    s.early.clear();
    s.early_bytes = 0;
    s.armed = false;
    s.explicit_path.clear();
    s.explicit_part = 0;
    s.server_name.clear();
}
