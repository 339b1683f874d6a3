// Reading a demo: the header, the index or a scan of the records, single
// records with their checksums, keyframes with their maps, and the check of a
// whole file. Every length is tested against what is left before it is used,
// so a damaged or hostile file gives a message, never a read past its end.
#include "demo/demo_bytes.h"

#include <algorithm>
#include <cstdio>

using namespace demo_detail;

namespace {

std::string at_text(uint64_t offset) {
    return "at offset " + std::to_string(offset);
}

// The record head alone, with its length checked against the file; `complete`
// is false when the record runs past the end (the rest is then not checked).
bool head_read(const DemoFile& f, uint64_t at, DemoRecord* r, bool* complete) {
    const uint64_t size = f.bytes.size();
    *complete = false;
    // The first test keeps size - at from wrapping below zero in unsigned arithmetic.
    if (at > size || size - at < DEMO_RECORD_HEAD) return false;
    In in{f.bytes.data() + at, DEMO_RECORD_HEAD};
    r->type = in.u8();
    r->time_ms = in.u32();
    r->length = in.u32();
    r->offset = at;
    // Points into f.bytes without a copy, so a record is usable only while that vector is neither
    // changed nor moved.
    r->payload = f.bytes.data() + at + DEMO_RECORD_HEAD;
    // The length is widened to 64 bits so that adding the tail can't wrap. In a 100-byte file, a
    // record at 80 has 11 bytes after its nine-byte head; the checksum takes 4, so a length of 7
    // fits and 8 does not. By this point r->length is filled in, and demo_record_read uses it in
    // its message.
    if (r->length > DEMO_LENGTH_LIMIT || size - at - DEMO_RECORD_HEAD < uint64_t(r->length) + DEMO_RECORD_TAIL)
        return false;
    r->next = at + DEMO_RECORD_HEAD + r->length + DEMO_RECORD_TAIL;
    *complete = true;
    return true;
}

// Covers head and payload, the same bytes put_record sums. It tests no bounds, so head_read must
// have accepted the record first.
bool crc_ok(const DemoFile& f, const DemoRecord& r) {
    const uint8_t* start = f.bytes.data() + r.offset;
    const size_t body = DEMO_RECORD_HEAD + r.length;
    In tail{start + body, DEMO_RECORD_TAIL};
    return crc32_of(start, body) == tail.u32();
}

// An unfinished recording: every record up to the first one cut off.
bool scan(DemoFile* f, std::string* error) {
    // The header's totals are not used on this path: packet count, duration and keyframe list are
    // all gathered from the records themselves.
    uint64_t at = demo_records_begin(*f);
    uint32_t last = 0;
    for (;;) {
        if (at == f->bytes.size()) break;
        DemoRecord r;
        bool complete = false;
        // A cut-off record is a warning and not an error. at stays on it, so records_end leaves it
        // out and what came before remains playable.
        if (!head_read(*f, at, &r, &complete)) {
            f->cut_off = true;
            f->warning = "the recording ends in a record cut off " + at_text(at);
            break;
        }
        if (!crc_ok(*f, r)) {
            // A record torn by the end of the recording has nothing after it.
            if (r.next == f->bytes.size()) {
                f->cut_off = true;
                f->warning = "the recording ends in a record cut off " + at_text(at);
                break;
            }
            *error = "damaged: the record " + at_text(at) + " fails its checksum";
            return false;
        }
        // Equal times pass. put_record raises an earlier time to the last one, so a falling time
        // cannot come from the writer.
        if (r.time_ms < last) {
            *error = "times go backwards " + at_text(at) + " (" + std::to_string(r.time_ms) + " ms after " +
                     std::to_string(last) + " ms)";
            return false;
        }
        last = r.time_ms;
        // An index without the header to match: the program died finishing.
        if (r.type == DEMO_RECORD_INDEX) break;
        if (r.type == DEMO_RECORD_PACKET) f->packet_count++;
        // Entries are added in file order with times that never fall, the order
        // demo_keyframe_before needs for its binary search.
        if (r.type == DEMO_RECORD_KEYFRAME) f->keyframes.push_back({r.time_ms, at});
        // Set after the index test, so the duration is the time of the last record before any
        // index.
        f->duration_ms = r.time_ms;
        at = r.next;
    }
    f->records_end = at;
    // Reaching the exact end without an index also counts as cut off. When the loop stopped at an
    // index record, at is still short of the end and no warning is set.
    if (!f->cut_off && at == f->bytes.size() && f->warning.empty()) {
        f->cut_off = true;
        f->warning = "the recording was not finished";
    }
    return true;
}

// Works from the outside in: the offset in the header, then the index record, then each entry. The
// totals and the finished flag are set only after all of it passed, though keyframes fills up
// along the way.
bool index_read(DemoFile* f, std::string* error) {
    const DemoHeader& h = f->header;
    const uint64_t size = f->bytes.size();
    if (h.index_offset >= size) {
        *error = "truncated: the index should be " + at_text(h.index_offset) + " but the file has " +
                 std::to_string(size) + " bytes";
        return false;
    }
    if (h.index_offset < demo_records_begin(*f)) {
        *error = "the header's index offset " + std::to_string(h.index_offset) + " is inside the header";
        return false;
    }
    DemoRecord r;
    bool complete = false;
    // Read once here for a message that names the index. demo_record_read then repeats the head
    // check and adds the checksum.
    if (!head_read(*f, h.index_offset, &r, &complete)) {
        *error = "truncated: the file ends inside its index " + at_text(h.index_offset);
        return false;
    }
    if (!demo_record_read(*f, h.index_offset, &r, error)) return false;
    if (r.type != DEMO_RECORD_INDEX) {
        *error = "the header's index offset " + std::to_string(h.index_offset) + " is not an index record";
        return false;
    }
    In in{r.payload, r.length};
    const uint32_t count = in.u32();
    // The count takes 4 bytes and each entry 12, a time and an offset, so 3 keyframes need 40
    // bytes. The product must be 64 bits wide: in 32 bits a count of 357913942 would wrap and
    // appear to fit in 12 bytes.
    if (uint64_t(count) * 12 + 4 != r.length || count != h.keyframe_count) {
        *error = "the index " + at_text(r.offset) + " is malformed (" + std::to_string(count) + " keyframes in " +
                 std::to_string(r.length) + " bytes, the header says " + std::to_string(h.keyframe_count) + ")";
        return false;
    }
    uint64_t previous = 0;
    uint32_t previous_time = 0;
    for (uint32_t i = 0; i < count; i++) {
        DemoIndexEntry e;
        e.time_ms = in.u32();
        e.offset = in.u64();
        DemoRecord k;
        bool complete = false;
        // Offsets must rise strictly and times must not fall, which rules out duplicates and keeps
        // the list sorted. Each entry must also lead to a keyframe head with the same time that
        // ends before the index. Only heads are read here; the keyframe's checksum is tested when
        // it is decoded.
        if (e.offset <= previous || e.offset >= h.index_offset || e.time_ms < previous_time ||
            !head_read(*f, e.offset, &k, &complete) || k.type != DEMO_RECORD_KEYFRAME || k.time_ms != e.time_ms ||
            k.next > h.index_offset) {
            *error = "the index entry " + std::to_string(i) + " does not point at a keyframe (offset " +
                     std::to_string(e.offset) + ")";
            return false;
        }
        previous = e.offset;
        previous_time = e.time_ms;
        f->keyframes.push_back(e);
    }
    // The index record lies outside the range of records, so demo_check's walk ends just before
    // it.
    f->records_end = h.index_offset;
    // The count and duration are taken from the header as they stand; demo_check is what compares
    // them with the records.
    f->packet_count = h.packet_count;
    f->duration_ms = h.duration_ms;
    f->finished = true;
    return true;
}

// A keyframe's map section into the whole map's VXL bytes.
bool keyframe_map(const DemoFile& f, const uint8_t* body, size_t length, uint8_t tag, uint64_t offset,
                  std::vector<uint8_t>* vxl, std::string* error) {
    In in{body, length};
    std::vector<uint32_t> columns;
    if (tag == DEMO_SECTION_MAP_FULL) {
        // A full map is its unpacked size followed by the zlib data. The column walk here serves
        // only as a test that the bytes form exactly DEMO_MAP_COLUMNS columns; the offsets are
        // thrown away.
        const uint32_t size = in.u32();
        if (!in.ok || !zlib_inflate(body + in.at, length - in.at, size, vxl) ||
            !demo_vxl_columns(vxl->data(), vxl->size(), DEMO_MAP_COLUMNS, &columns)) {
            *error = "the keyframe " + at_text(offset) + " has a map that does not decode";
            return false;
        }
        return true;
    }
    // A changed map starts with the base keyframe's offset, the size of the finished map and the
    // unpacked size of the change list, 16 bytes before the zlib data.
    const uint64_t base_offset = in.u64();
    const uint32_t size = in.u32();
    const uint32_t raw = in.u32();
    std::vector<uint8_t> delta;
    if (!in.ok || !zlib_inflate(body + in.at, length - in.at, raw, &delta)) {
        *error = "the keyframe " + at_text(offset) + " has map changes that do not decode";
        return false;
    }
    // The base comes earlier and holds a whole map itself.
    DemoKeyframe base_state;
    std::vector<uint8_t> base;
    // Equality is refused too, or a keyframe could name itself as its base and the reading would
    // not end.
    if (base_offset >= offset) {
        *error = "the keyframe " + at_text(offset) + " builds on a map that does not come before it";
        return false;
    }
    DemoRecord b;
    if (!demo_record_read(f, base_offset, &b, error)) return false;
    // The first payload byte is the tag of the first section, so the base must open with its full
    // map, and 5 bytes is the smallest section head. This also bounds the recursion:
    // demo_keyframe_read refuses a second map section before decoding it, so the base can't lead
    // on to a further base. The writer must therefore keep the map first in a keyframe.
    if (b.type != DEMO_RECORD_KEYFRAME || b.length < 5 || b.payload[0] != DEMO_SECTION_MAP_FULL) {
        *error = "the keyframe " + at_text(offset) + " builds on " + at_text(base_offset) + ", not a whole map";
        return false;
    }
    if (!demo_keyframe_read(f, base_offset, &base_state, &base, error)) return false;
    // demo_keyframe_read hands back only the bytes, so the columns are walked again to get the
    // offsets demo_delta_apply copies by.
    if (!demo_vxl_columns(base.data(), base.size(), DEMO_MAP_COLUMNS, &columns)) {
        *error = "the keyframe " + at_text(base_offset) + " has a map that does not decode";
        return false;
    }
    std::string why;
    // The rebuilt map must also have the size its section promised. When only that differs, why is
    // empty and the message ends without a reason.
    if (!demo_delta_apply(base.data(), columns, delta.data(), delta.size(), vxl, &why) || vxl->size() != size) {
        *error = "the keyframe " + at_text(offset) + " has map changes that do not decode" +
                 (why.empty() ? std::string() : ": " + why);
        return false;
    }
    return true;
}

} // namespace

uint64_t demo_records_begin(const DemoFile&) {
    return DEMO_HEADER_SIZE;
}

// Fields are tested in the order that gives the most useful message: a file of another version is
// reported as such even when it is shorter than this version's header.
bool demo_header_decode(const uint8_t* bytes, size_t length, DemoHeader* h, std::string* error) {
    // The length goes first so that memcmp doesn't read past a very short file.
    if (length < sizeof DEMO_MAGIC || std::memcmp(bytes, DEMO_MAGIC, sizeof DEMO_MAGIC) != 0) {
        *error = "not a demo file (wrong magic)";
        return false;
    }
    In in{bytes, length};
    in.at = sizeof DEMO_MAGIC;
    h->version = in.u16();
    const uint16_t header_size = in.u16();
    if (!in.ok) {
        *error = "truncated: the file ends inside its header";
        return false;
    }
    if (h->version != DEMO_FORMAT_VERSION) {
        *error = "unknown demo format version " + std::to_string(h->version) + " (this program reads version " +
                 std::to_string(DEMO_FORMAT_VERSION) + ")";
        return false;
    }
    if (header_size != DEMO_HEADER_SIZE) {
        *error = "the header size " + std::to_string(header_size) + " is wrong for version 1";
        return false;
    }
    // From here on no in.ok test follows, so the fields below must all fit within
    // DEMO_HEADER_SIZE.
    if (length < DEMO_HEADER_SIZE) {
        *error = "truncated: the file ends inside its header";
        return false;
    }
    h->flags = in.u32();
    h->program_version = in.field(16);
    h->start_time = int64_t(in.u64());
    h->duration_ms = in.u32();
    h->packet_count = in.u32();
    h->keyframe_count = in.u32();
    in.u32();
    h->index_offset = in.u64();
    h->map_crc = in.u32();
    h->game_mode = in.u8();
    in.at += 3;
    h->server_name = in.field(64);
    h->server_address = in.field(64);
    h->map_name = in.field(48);
    return true;
}

// Reads no records, which keeps it cheap for large files. A short file simply gives a smaller n,
// and demo_header_decode reports it.
bool demo_read_header(const char* path, DemoHeader* header, std::string* error) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *error = std::string("cannot open ") + path;
        return false;
    }
    uint8_t bytes[DEMO_HEADER_SIZE];
    const size_t n = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return demo_header_decode(bytes, n, header, error);
}

// Takes the bytes by value and moves them into f, since records will point into f->bytes. After a
// failure f may hold part of the result and should not be used.
bool demo_parse(std::vector<uint8_t> bytes, DemoFile* f, std::string* error) {
    *f = DemoFile{};
    f->bytes = std::move(bytes);
    if (!demo_header_decode(f->bytes.data(), f->bytes.size(), &f->header, error)) return false;
    // The writer sets this flag only once the index is in place, so it decides between reading the
    // index and scanning the records.
    if (f->header.flags & DEMO_FLAG_FINISHED) return index_read(f, error);
    return scan(f, error);
}

bool demo_load(const char* path, DemoFile* file, std::string* error) {
    FILE* in = std::fopen(path, "rb");
    if (!in) {
        *error = std::string("cannot open ") + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike, and only ferror tells them
    // apart. It must be asked before the file is closed.
    const bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) {
        *error = std::string("cannot read ") + path;
        return false;
    }
    return demo_parse(std::move(bytes), file, error);
}

// The checked way to get a record: on success the head fits the file and the checksum holds. The
// payload still points into f.bytes.
bool demo_record_read(const DemoFile& f, uint64_t offset, DemoRecord* r, std::string* error) {
    bool complete = false;
    if (!head_read(f, offset, r, &complete)) {
        // head_read fills r->length only when the whole head lies inside the file, so only then
        // may the message quote it.
        if (offset <= f.bytes.size() && f.bytes.size() - offset >= DEMO_RECORD_HEAD)
            *error = "the record " + at_text(offset) + " has a length (" + std::to_string(r->length) +
                     " bytes) running past the end of the file";
        else
            *error = "truncated: the file ends inside the record " + at_text(offset);
        return false;
    }
    if (!crc_ok(f, *r)) {
        *error = "damaged: the record " + at_text(offset) + " fails its checksum";
        return false;
    }
    return true;
}

bool demo_view_decode(const uint8_t* payload, size_t length, DemoView* view) {
    if (length != DEMO_VIEW_SIZE) return false;
    In in{payload, length};
    view_read(in, view);
    return in.done();
}

// Rebuilds the complete state at one moment. For a map stored as changes, keyframe_map calls back
// into this function once to decode the base, so a single call can read two keyframes. On failure
// state and vxl may be partly filled.
bool demo_keyframe_read(const DemoFile& f, uint64_t offset, DemoKeyframe* state, std::vector<uint8_t>* vxl,
                        std::string* error) {
    DemoRecord r;
    if (!demo_record_read(f, offset, &r, error)) return false;
    if (r.type != DEMO_RECORD_KEYFRAME) {
        *error = "the record " + at_text(offset) + " is not a keyframe";
        return false;
    }
    *state = DemoKeyframe{};
    bool has_map = false, has_game = false;
    In in{r.payload, r.length};
    while (in.at < in.n) {
        const uint8_t tag = in.u8();
        const uint32_t length = in.u32();
        if (!in.have(length)) {
            *error = "the keyframe " + at_text(offset) + " has a section running past its end";
            return false;
        }
        // The body is noted before the position moves past it, so the next section is found from
        // the length alone, however much of this one its decoder reads.
        const uint8_t* body = r.payload + in.at;
        in.at += length;
        if (tag == DEMO_SECTION_MAP_FULL || tag == DEMO_SECTION_MAP_DELTA) {
            // has_map is tested first so that a second map is not decoded at all. In the other
            // case keyframe_map has already written its own message.
            if (has_map || !keyframe_map(f, body, length, tag, offset, vxl, error)) {
                if (has_map) *error = "the keyframe " + at_text(offset) + " has two maps";
                return false;
            }
            has_map = true;
        } else if (!state_section_decode(tag, body, length, state)) {
            *error = "the keyframe " + at_text(offset) + " has a malformed section " + std::to_string(tag);
            return false;
        }
        has_game |= tag == DEMO_SECTION_GAME;
    }
    // A map and a game section are required. Players, chat and a view may be absent.
    if (!has_map || !has_game) {
        *error = "the keyframe " + at_text(offset) + " has no " + (has_map ? "game record" : "map");
        return false;
    }
    return true;
}

// Finds the first keyframe later than time_ms and steps back one. With keyframes at 0, 1000 and
// 2000, both 1000 and 1500 give the one at 1000. A time before the first gives null, and of
// several with equal times the last is returned. The pointer goes into f.keyframes.
const DemoIndexEntry* demo_keyframe_before(const DemoFile& f, uint32_t time_ms) {
    auto after = std::upper_bound(f.keyframes.begin(), f.keyframes.end(), time_ms,
                                  [](uint32_t t, const DemoIndexEntry& e) { return t < e.time_ms; });
    if (after == f.keyframes.begin()) return nullptr;
    return &*(after - 1);
}

// Expects a file demo_parse has accepted. It walks the records in order, testing each checksum and
// fully decoding each keyframe, and stops at the first fault.
bool demo_check(const DemoFile& f, std::string* error) {
    uint32_t last = 0;
    uint32_t packets = 0;
    size_t keyframe = 0;
    DemoKeyframe state;
    std::vector<uint8_t> vxl;
    for (uint64_t at = demo_records_begin(f); at < f.records_end;) {
        DemoRecord r;
        if (!demo_record_read(f, at, &r, error)) return false;
        if (r.time_ms < last) {
            *error = "times go backwards " + at_text(at) + " (" + std::to_string(r.time_ms) + " ms after " +
                     std::to_string(last) + " ms)";
            return false;
        }
        last = r.time_ms;
        switch (r.type) {
        case DEMO_RECORD_PACKET:
            if (r.length == 0) {
                *error = "the packet " + at_text(at) + " is empty";
                return false;
            }
            packets++;
            break;
        case DEMO_RECORD_VIEW:
            if (r.length != DEMO_VIEW_SIZE) {
                *error = "the view " + at_text(at) + " has " + std::to_string(r.length) + " bytes, not " +
                         std::to_string(DEMO_VIEW_SIZE);
                return false;
            }
            break;
        case DEMO_RECORD_KEYFRAME:
            // The list is in file order, so a simple counter pairs each keyframe met with its
            // entry.
            if (keyframe >= f.keyframes.size() || f.keyframes[keyframe].offset != at) {
                *error = "the keyframe " + at_text(at) + " is missing from the index";
                return false;
            }
            keyframe++;
            if (!demo_keyframe_read(f, at, &state, &vxl, error)) return false;
            break;
        // records_end lies at or before the first index of a scanned file and on the index of a
        // finished one, so an index met inside the walk is out of place.
        case DEMO_RECORD_INDEX:
            *error = "an index " + at_text(at) + " comes before the end";
            return false;
        default: break; // a later kind of record: skipped
        }
        at = r.next;
    }
    // Catches entries left over after the walk, which no keyframe in the file matched.
    if (keyframe != f.keyframes.size()) {
        *error = "the index lists " + std::to_string(f.keyframes.size()) + " keyframes, the file holds " +
                 std::to_string(keyframe);
        return false;
    }
    // Only a finished file has header totals to compare. The last time may be below the duration,
    // because demo_writer_finish accepts a duration later than the last record.
    if (f.finished && (packets != f.header.packet_count || last > f.header.duration_ms)) {
        *error = "the header's counts do not match the records (" + std::to_string(packets) + " packets, the header says " +
                 std::to_string(f.header.packet_count) + ")";
        return false;
    }
    // In a finished file records_end is the index itself, so the index must end where the file
    // ends.
    if (f.finished && f.records_end != f.bytes.size()) {
        DemoRecord index;
        if (demo_record_read(f, f.records_end, &index, error) && index.next != f.bytes.size()) {
            *error = "there are " + std::to_string(f.bytes.size() - index.next) + " bytes after the index";
            return false;
        }
    }
    return true;
}
