// Writing a demo as it is recorded: records appended as they come, the header
// rewritten in place, the index and the totals added at the end.
#include "demo/demo_bytes.h"

#include <cerrno>
#include <cstring>

using namespace demo_detail;

namespace {

// A full map again once the changes since the last one would take a quarter
// of its size: seeking then never decodes much more than one map.
constexpr size_t DELTA_SHARE = 4;

// Keeps the first error only, as later ones would follow from it. errno must still be that of the
// failed call, so nothing may come between the two.
void fail(DemoWriter* w, const char* what) {
    if (w->failed) return;
    w->failed = true;
    w->error = std::string(what) + " " + w->path + ": " + std::strerror(errno);
}

// Does nothing after a failure, so callers can write on and test w->failed later. end tracks the
// file's length and supplies the record offsets.
void put(DemoWriter* w, const uint8_t* p, size_t n) {
    if (w->failed || !w->file) return;
    if (n && std::fwrite(p, 1, n, w->file) != n) fail(w, "cannot write");
    w->end += n;
}

// One record: head, payload, checksum. Returns its offset.
uint64_t put_record(DemoWriter* w, uint8_t type, uint32_t time_ms, const uint8_t* payload, size_t length) {
    // A time of 500 after 520 is stored as 520, since the readers refuse times that go backwards.
    if (time_ms < w->last_time) time_ms = w->last_time;
    w->last_time = time_ms;
    std::vector<uint8_t>& b = w->scratch;
    b.clear();
    Out o{b};
    o.u8(type);
    o.u32(time_ms);
    o.u32(uint32_t(length));
    o.bytes(payload, length);
    // The sum is taken before its own four bytes are appended, so it covers exactly head and
    // payload.
    o.u32(crc32_of(b.data(), b.size()));
    const uint64_t at = w->end;
    put(w, b.data(), b.size());
    return at;
}

} // namespace

// Closes without an index or the finished flag, leaving a file that demo_parse will scan.
DemoWriter::~DemoWriter() {
    if (file) std::fclose(file);
}

// Resets all the state, so one writer can be used again. A recording still open is closed
// unfinished.
bool demo_writer_open(DemoWriter* w, const char* path, const DemoHeader& header, std::string* error) {
    if (w->file) std::fclose(w->file);
    w->file = nullptr;
    w->end = 0;
    w->last_time = 0;
    w->index.clear();
    w->base_offset = 0;
    w->base_vxl.clear();
    w->base_columns.clear();
    w->base_compressed = 0;
    w->failed = false;
    w->error.clear();
    w->path = path;
    w->header = header;
    // Until demo_writer_finish succeeds the header must not claim an index, or readers would look
    // for one instead of scanning.
    w->header.flags &= ~uint32_t(DEMO_FLAG_FINISHED);
    w->header.index_offset = 0;
    w->file = std::fopen(path, "wb");
    if (!w->file) {
        *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    header_encode(w->header, &bytes);
    put(w, bytes.data(), bytes.size());
    if (w->failed) {
        *error = w->error;
        return false;
    }
    return true;
}

bool demo_writer_is_open(const DemoWriter* w) {
    return w->file != nullptr;
}

void demo_writer_update_header(DemoWriter* w) {
    if (w->failed || !w->file) return;
    std::vector<uint8_t> bytes;
    header_encode(w->header, &bytes);
    if (std::fseek(w->file, 0, SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), w->file) != bytes.size())
        fail(w, "cannot rewrite the header of");
    // Returns to the end, or the next record would overwrite the first ones.
    if (std::fseek(w->file, long(w->end), SEEK_SET) != 0) fail(w, "cannot seek in");
}

void demo_write_packet(DemoWriter* w, uint32_t time_ms, const uint8_t* packet, size_t length) {
    // Such packets are dropped because the readers would refuse them: demo_check rejects an empty
    // one and head_read one over the limit.
    if (length == 0 || length > DEMO_LENGTH_LIMIT) return;
    put_record(w, DEMO_RECORD_PACKET, time_ms, packet, length);
    w->header.packet_count++;
}

void demo_write_view(DemoWriter* w, uint32_t time_ms, const DemoView& view) {
    std::vector<uint8_t> body;
    Out o{body};
    view_encode(view, o);
    put_record(w, DEMO_RECORD_VIEW, time_ms, body.data(), body.size());
}

// Stores the map whole or as changes against the last whole one, then the state sections. Changes
// never build on other changes, so a reader needs one base at most.
void demo_write_keyframe(DemoWriter* w, uint32_t time_ms, const DemoKeyframe& state, const uint8_t* vxl,
                         size_t vxl_size) {
    if (w->failed || !w->file) return;
    std::vector<uint32_t> columns;
    const bool whole = demo_vxl_columns(vxl, vxl_size, DEMO_MAP_COLUMNS, &columns);

    std::vector<uint8_t> payload;
    Out o{payload};
    std::vector<uint8_t> packed;
    bool full = true;
    if (whole && !w->base_vxl.empty()) {
        std::vector<uint8_t> delta;
        demo_delta_make(w->base_vxl.data(), w->base_columns, vxl, columns, &delta);
        // With a base of 400000 compressed bytes, changes packing to 99999 bytes are used, and
        // 100000 gives a full map. If the packing fails, the full map is used as well.
        if (zlib_compress(delta.data(), delta.size(), 6, &packed) && packed.size() * DELTA_SHARE < w->base_compressed) {
            full = false;
            o.u8(DEMO_SECTION_MAP_DELTA);
            // The length counts the offset and the two sizes as well as the packed bytes.
            o.u32(uint32_t(8 + 4 + 4 + packed.size()));
            o.u64(w->base_offset);
            o.u32(uint32_t(vxl_size));
            o.u32(uint32_t(delta.size()));
            o.bytes(packed.data(), packed.size());
        }
    }
    if (full) {
        if (!zlib_compress(vxl, vxl_size, w->compress_level, &packed)) {
            // fail prints the text for errno, which zlib_compress does not set.
            errno = ENOMEM;
            fail(w, "cannot compress the map for");
            return;
        }
        o.u8(DEMO_SECTION_MAP_FULL);
        o.u32(uint32_t(4 + packed.size()));
        o.u32(uint32_t(vxl_size));
        o.bytes(packed.data(), packed.size());
    }
    state_encode(state, o);
    const uint64_t at = put_record(w, DEMO_RECORD_KEYFRAME, time_ms, payload.data(), payload.size());
    // Uses last_time because put_record may have raised time_ms, and index_read demands that entry
    // and record agree.
    w->index.push_back({w->last_time, at});
    w->header.keyframe_count++;
    // Only a map whose columns are known can be the base of later ones.
    if (full && whole) {
        w->base_offset = at;
        w->base_vxl.assign(vxl, vxl + vxl_size);
        w->base_columns = std::move(columns);
        w->base_compressed = packed.size();
    } else if (full) {
        // An empty base makes the next keyframe store its map whole.
        w->base_vxl.clear();
    }
}

void demo_writer_flush(DemoWriter* w) {
    if (w->file && !w->failed && std::fflush(w->file) != 0) fail(w, "cannot write");
}

// The index goes out before the header names it, so an interruption in between leaves a file that
// can still be scanned. The file is closed even when a write failed.
bool demo_writer_finish(DemoWriter* w, uint32_t duration_ms, std::string* error) {
    if (!w->file) {
        *error = "no recording is open";
        return false;
    }
    std::vector<uint8_t> body;
    Out o{body};
    o.u32(uint32_t(w->index.size()));
    for (const DemoIndexEntry& e : w->index) {
        o.u32(e.time_ms);
        o.u64(e.offset);
    }
    // demo_check refuses a record later than the duration, so it is raised to the last time
    // written.
    if (duration_ms < w->last_time) duration_ms = w->last_time;
    const uint64_t at = put_record(w, DEMO_RECORD_INDEX, duration_ms, body.data(), body.size());
    if (!w->failed) {
        w->header.flags |= DEMO_FLAG_FINISHED;
        w->header.index_offset = at;
        w->header.duration_ms = duration_ms;
        demo_writer_update_header(w);
    }
    // Buffered bytes may reach the disk only now, so a failed close counts as a failed recording.
    if (std::fclose(w->file) != 0) fail(w, "cannot close");
    w->file = nullptr;
    if (w->failed) {
        *error = w->error;
        return false;
    }
    return true;
}
