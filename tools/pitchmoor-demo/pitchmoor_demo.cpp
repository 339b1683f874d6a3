// pitchmoor-demo: what a demo file holds, and a shorter demo cut from one.
//
//   pitchmoor-demo info FILE             the header and a summary as JSON
//   pitchmoor-demo cut FILE FROM TO OUT  the part from FROM to TO seconds,
//                                        starting with a keyframe
//
// A file that is not a good demo makes it print one line saying what is wrong
// and exit with status 1; a wrong command line exits with 2.

#include "demo/demo.h"
#include "protocol/protocol.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads a recorded demo and either describes it as JSON or copies a stretch of its records into a
// new demo. Both commands load and check the file first, then walk its records by byte offset,
// each record read giving the offset of the next. The summary is printed only after the whole walk
// has succeeded, so a bad record leaves no half-written JSON. A cut begins at a keyframe, shifts
// times so that this keyframe is at 0, and goes through a DemoWriter that must be opened before
// the first record and finished after the last.
constexpr const char* USAGE = "usage: pitchmoor-demo info FILE\n"
                              "       pitchmoor-demo cut FILE FROM TO OUT   (FROM and TO in seconds)\n"
                              "       pitchmoor-demo --help\n";

// A mistaken command line: the usage on standard error, status 2.
int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

// Returns the exit status, so a caller can report and leave in one statement.
int bad(const char* path, const std::string& why) {
    std::fprintf(stderr, "pitchmoor-demo: %s: %s\n", path, why.c_str());
    return 1;
}

// Keeps names in the order they were first seen. The comparison is exact, so names differing only
// in case are both listed.
void add_name(std::vector<std::string>* names, const std::string& name) {
    if (name.empty()) return;
    for (const std::string& n : *names)
        if (n == name) return;
    names->push_back(name);
}

// The names of every player seen: in keyframes, and joining or spawning.
bool players_seen(const DemoFile& f, std::vector<std::string>* names, std::string* error) {
    DemoRecord r;
    for (uint64_t at = demo_records_begin(f); at < f.records_end; at = r.next) {
        if (!demo_record_read(f, at, &r, error)) return false;
        if (r.type == DEMO_RECORD_KEYFRAME) {
            DemoKeyframe k;
            std::vector<uint8_t> vxl;
            if (!demo_keyframe_read(f, at, &k, &vxl, error)) return false;
            for (const DemoPlayer& p : k.players) add_name(names, p.name);
        } else if (r.type == DEMO_RECORD_PACKET) {
            // The first payload byte is the packet's ID and the decoder gets the rest. A packet
            // that does not decode is passed over, while an unreadable record or keyframe ends the
            // walk with false.
            if (r.payload[0] == PacketCreatePlayer::ID) {
                PacketCreatePlayer c;
                if (packet_decode(r.payload + 1, r.length - 1, &c)) add_name(names, c.name);
            } else if (r.payload[0] == PacketExistingPlayer::ID) {
                PacketExistingPlayer e;
                if (packet_decode(r.payload + 1, r.length - 1, &e)) add_name(names, e.name);
            }
        }
    }
    return true;
}

int info(const char* path) {
    DemoFile f;
    std::string error;
    // The check runs only if loading succeeded, so `error` holds the message of whichever step
    // failed.
    if (!demo_load(path, &f, &error) || !demo_check(f, &error)) return bad(path, error);
    std::vector<std::string> names;
    if (!players_seen(f, &names, &error)) return bad(path, error);
    const DemoHeader& h = f.header;
    nlohmann::ordered_json out;
    out["file"] = path;
    out["format_version"] = h.version;
    out["program_version"] = h.program_version;
    out["start_time"] = h.start_time;
    out["duration_s"] = f.duration_ms / 1000.0;
    out["server_name"] = h.server_name;
    out["server_address"] = h.server_address;
    out["map_name"] = h.map_name;
    char crc[16];
    // Eight padded digits keep leading zeros: 0xBEEF prints as 0x0000BEEF.
    std::snprintf(crc, sizeof crc, "0x%08X", h.map_crc);
    out["map_crc"] = crc;
    out["mode"] = h.game_mode == 0 ? "ctf" : h.game_mode == 1 ? "tc" : "unknown";
    out["recorded_by"] = (h.flags & DEMO_FLAG_SERVER) ? "server" : "client";
    out["packets"] = f.packet_count;
    out["keyframes"] = f.keyframes.size();
    out["players"] = names;
    out["complete"] = f.finished;
    // The key is left out altogether when there is no warning.
    if (!f.warning.empty()) out["note"] = f.warning;
    // Strings from the demo may not be valid UTF-8. By default dump() throws on such bytes; the
    // replace handler puts U+FFFD in their place.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}

bool seconds_of(const char* text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text, &end);
    // Refuses empty text (nothing consumed), trailing characters as in "12s", and the "inf" and
    // "nan" that strtod itself accepts.
    return end != text && *end == 0 && std::isfinite(*out) && *out >= 0;
}

int cut(const char* path, const char* from_text, const char* to_text, const char* out_path) {
    double from = 0, to = 0;
    if (!seconds_of(from_text, &from) || !seconds_of(to_text, &to) || to <= from) {
        std::fprintf(stderr, "pitchmoor-demo: FROM and TO are seconds, FROM before TO\n");
        return 2;
    }
    DemoFile f;
    std::string error;
    if (!demo_load(path, &f, &error) || !demo_check(f, &error)) return bad(path, error);
    // Capped at 4e9 because converting a double beyond the range of uint32_t is undefined.
    const uint32_t from_ms = static_cast<uint32_t>(std::min(from * 1000.0, 4e9));
    const uint32_t to_ms = static_cast<uint32_t>(std::min(to * 1000.0, 4e9));
    // The part starts at the keyframe before FROM, or at the first one after it.
    const DemoIndexEntry* start = demo_keyframe_before(f, from_ms);
    if (!start && !f.keyframes.empty() && f.keyframes.front().time_ms <= to_ms) start = &f.keyframes.front();
    if (!start) return bad(path, "no keyframe between " + std::string(from_text) + " s and " + to_text + " s");
    const uint32_t base = start->time_ms;

    DemoHeader h = f.header;
    // Whole seconds only: a keyframe at 10500 ms moves the start time on by 10.
    h.start_time += base / 1000;
    // These describe the full recording and cannot carry over to a part of it.
    h.duration_ms = h.packet_count = h.keyframe_count = 0;
    DemoWriter w;
    if (!demo_writer_open(&w, out_path, h, &error)) return bad(out_path, error);
    DemoRecord r;
    uint32_t last = 0;
    for (uint64_t at = start->offset; at < f.records_end; at = r.next) {
        if (!demo_record_read(f, at, &r, &error)) return bad(path, error);
        // Stops at the first record past TO, which relies on records being in time order. A record
        // exactly at TO is kept.
        if (r.time_ms > to_ms) break;
        // Unsigned, so no record after the starting keyframe may have an earlier time than it.
        const uint32_t t = r.time_ms - base;
        last = t;
        if (r.type == DEMO_RECORD_KEYFRAME) {
            // Maps are written again: against the new file's own whole maps.
            DemoKeyframe k;
            std::vector<uint8_t> vxl;
            if (!demo_keyframe_read(f, at, &k, &vxl, &error)) return bad(path, error);
            demo_write_keyframe(&w, t, k, vxl.data(), vxl.size());
        } else if (r.type == DEMO_RECORD_PACKET) {
            demo_write_packet(&w, t, r.payload, r.length);
        } else if (r.type == DEMO_RECORD_VIEW) {
            DemoView v;
            if (demo_view_decode(r.payload, r.length, &v)) demo_write_view(&w, t, v);
        }
    }
    // With the keyframe at 10000 ms, TO at 20 s and a recording of 18000 ms, `end` is 18000 and
    // the new duration 8000 ms. It is never less than the time of the last record looked at.
    const uint32_t end = std::min(to_ms, f.duration_ms);
    if (!demo_writer_finish(&w, end > base ? std::max(end - base, last) : last, &error)) return bad(out_path, error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // argc counts the program name too. A known command with the wrong number of arguments falls
    // through to the usage message.
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "cut") == 0) return cut(argv[2], argv[3], argv[4], argv[5]);
    return usage();
}
