// Demo files of arbitrary bytes: the header, the index or the scan, every
// record, view and keyframe (with its map) read as a player of the file would,
// and the whole-file check. Nothing may read past the bytes given, hang or
// crash; a file that opens must play record by record to its end.
#include "demo/demo.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DemoFile f;
    std::string error;
    if (!demo_parse(std::vector<uint8_t>(data, data + size), &f, &error)) return 0;
    if (error.find('\n') != std::string::npos) std::abort();
    DemoRecord r;
    for (uint64_t at = demo_records_begin(f); at < f.records_end; at = r.next) {
        if (!demo_record_read(f, at, &r, &error)) break;
        if (r.next <= at) std::abort(); // always forward
        DemoView v;
        if (r.type == DEMO_RECORD_VIEW) demo_view_decode(r.payload, r.length, &v);
    }
    DemoKeyframe k;
    std::vector<uint8_t> vxl;
    for (const DemoIndexEntry& e : f.keyframes) demo_keyframe_read(f, e.offset, &k, &vxl, &error);
    demo_keyframe_before(f, f.duration_ms / 2);
    demo_check(f, &error);
    return 0;
}
