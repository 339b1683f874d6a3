// The fixed layouts: header, view, the keyframe's state sections, and the
// checksum and compression every part of the file uses.
#include "demo/demo_bytes.h"

#include <libdeflate.h>

#include <memory>

namespace demo_detail {

namespace {

constexpr size_t NAME_FIELD = 11; // a team name: 10 bytes and a NUL
// Encoder and decoder share each limit, so changing one alters which bytes a name or text takes up
// in the file.
constexpr size_t PLAYER_NAME_LIMIT = 19;
constexpr size_t TEXT_LIMIT = 255;

// These deleters let unique_ptr free the libdeflate objects on each return path, including the
// early failures.
struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The fields carry no tags or names, so their order is the format. game_decode must read the same
// widths in the same order, and a field added to one must be added to the other at the same place.
void game_encode(const DemoGame& g, Out& o) {
    o.u8(g.local_player_id);
    o.u8(g.gamemode);
    for (const DemoTeam& t : g.teams) {
        o.field(t.name, NAME_FIELD);
        o.u8(t.red);
        o.u8(t.green);
        o.u8(t.blue);
    }
    o.bytes(g.fog, 3);
    // ctf and tc go out as raw memory, so their size and byte layout inside DemoGame are part of
    // the file format.
    o.bytes(g.ctf, sizeof g.ctf);
    o.bytes(g.tc, sizeof g.tc);
    o.u8(g.progress_territory);
    o.u8(g.progress_team);
    o.f32(g.progress);
    o.f32(g.progress_rate);
    o.f32(g.progress_age);
    o.u8(g.health);
    o.u8(g.blocks);
    o.u8(g.grenades);
    o.u8(g.ammo);
    o.u8(g.ammo_spare);
    o.u8(g.reloading);
    o.f32(g.damage_age);
    o.f32s(g.damage_source, 2);
    o.f32(g.death_age);
    o.u8(g.respawn_delay);
    o.u32(g.notice_color);
    o.f32(g.notice_age);
    o.f32(g.notice_duration);
    o.text(g.notice_text, TEXT_LIMIT);
}

// The reads run without a check after each one. The done() at the end judges the whole body at
// once, so on false the struct may already be partly filled.
bool game_decode(In& in, DemoGame* g) {
    g->local_player_id = in.u8();
    g->gamemode = in.u8();
    for (DemoTeam& t : g->teams) {
        t.name = in.field(NAME_FIELD);
        t.red = in.u8();
        t.green = in.u8();
        t.blue = in.u8();
    }
    in.bytes(g->fog, 3);
    in.bytes(g->ctf, sizeof g->ctf);
    in.bytes(g->tc, sizeof g->tc);
    g->progress_territory = in.u8();
    g->progress_team = in.u8();
    g->progress = in.f32();
    g->progress_rate = in.f32();
    g->progress_age = in.f32();
    g->health = in.u8();
    g->blocks = in.u8();
    g->grenades = in.u8();
    g->ammo = in.u8();
    g->ammo_spare = in.u8();
    g->reloading = in.u8();
    g->damage_age = in.f32();
    in.f32s(g->damage_source, 2);
    g->death_age = in.f32();
    g->respawn_delay = in.u8();
    g->notice_color = in.u32();
    g->notice_age = in.f32();
    g->notice_duration = in.f32();
    g->notice_text = in.text(TEXT_LIMIT);
    return in.done();
}

void player_encode(const DemoPlayer& p, Out& o) {
    o.u8(p.id);
    o.u8(p.flags);
    // The signed team travels as its bit pattern: -1 is written as 255, and the int8_t cast in
    // player_decode turns it back into -1. The counts below do the same in 32 bits.
    o.u8(uint8_t(p.team));
    o.u8(p.weapon);
    o.u8(p.tool);
    o.u8(p.keys);
    o.u8(p.buttons);
    o.bytes(p.color, 3);
    o.u32(uint32_t(p.kills));
    o.u32(uint32_t(p.mag_ammo));
    o.u32(uint32_t(p.spare_ammo));
    o.f32s(p.position, 3);
    o.f32s(p.velocity, 3);
    o.f32s(p.orientation, 3);
    o.text(p.name, PLAYER_NAME_LIMIT);
}

bool player_decode(In& in, DemoPlayer* p) {
    p->id = in.u8();
    p->flags = in.u8();
    p->team = int8_t(in.u8());
    p->weapon = in.u8();
    p->tool = in.u8();
    p->keys = in.u8();
    p->buttons = in.u8();
    in.bytes(p->color, 3);
    p->kills = int32_t(in.u32());
    p->mag_ammo = int32_t(in.u32());
    p->spare_ammo = int32_t(in.u32());
    in.f32s(p->position, 3);
    in.f32s(p->velocity, 3);
    in.f32s(p->orientation, 3);
    p->name = in.text(PLAYER_NAME_LIMIT);
    return in.done();
}

// A section is a tag byte, a four-byte length and the body. The length lets a reader step over a
// section whose tag it doesn't know.
void section(Out& o, uint8_t tag, const std::vector<uint8_t>& body) {
    o.u8(tag);
    o.u32(uint32_t(body.size()));
    o.bytes(body.data(), body.size());
}

} // namespace

// put_record and crc_ok both come through here, so the starting value 0 is the same when a
// checksum is made and when it is tested.
uint32_t crc32_of(const uint8_t* p, size_t n) {
    return libdeflate_crc32(0, p, n);
}

// The result has a fixed size whatever the header holds, which is what lets the writer overwrite
// it in place without moving the first record.
void header_encode(const DemoHeader& h, std::vector<uint8_t>* out) {
    out->clear();
    Out o{*out};
    o.bytes(DEMO_MAGIC, sizeof DEMO_MAGIC);
    o.u16(h.version);
    o.u16(uint16_t(DEMO_HEADER_SIZE));
    o.u32(h.flags);
    o.field(h.program_version, 16);
    o.u64(uint64_t(h.start_time));
    o.u32(h.duration_ms);
    o.u32(h.packet_count);
    o.u32(h.keyframe_count);
    // demo_header_decode reads these four bytes and drops them, but they must stay, since each
    // later field is found by its position.
    o.u32(0);
    o.u64(h.index_offset);
    o.u32(h.map_crc);
    o.u8(h.game_mode);
    // The decoder skips this filler by adding 3 to its position.
    o.bytes("\0\0\0", 3);
    o.field(h.server_name, 64);
    o.field(h.server_address, 64);
    o.field(h.map_name, 48);
    // Pads with zeros to the size announced above, because records begin exactly at
    // DEMO_HEADER_SIZE.
    out->resize(DEMO_HEADER_SIZE, 0);
}

// Six single bytes and twelve floats. The total must equal DEMO_VIEW_SIZE, since both places that
// decode a view refuse another length; the zero byte counts towards it.
void view_encode(const DemoView& v, Out& o) {
    o.u8(v.player_id);
    o.u8(v.camera_mode);
    o.u8(v.tool);
    o.u8(v.keys);
    o.u8(v.buttons);
    o.u8(0);
    o.f32s(v.position, 3);
    o.f32s(v.orientation, 3);
    o.f32s(v.camera_position, 3);
    o.f32s(v.camera_direction, 3);
}

// Checks nothing itself: its callers compare the length before the call and test done() after it.
void view_read(In& in, DemoView* v) {
    v->player_id = in.u8();
    v->camera_mode = in.u8();
    v->tool = in.u8();
    v->keys = in.u8();
    v->buttons = in.u8();
    in.u8();
    in.f32s(v->position, 3);
    in.f32s(v->orientation, 3);
    in.f32s(v->camera_position, 3);
    in.f32s(v->camera_direction, 3);
}

// One buffer serves each section in turn. The writer b refers to that same vector, so the body
// must be cleared before the next section or the earlier bytes would be sent again.
void state_encode(const DemoKeyframe& k, Out& o) {
    std::vector<uint8_t> body;
    Out b{body};
    game_encode(k.game, b);
    section(o, DEMO_SECTION_GAME, body);
    for (const DemoPlayer& p : k.players) {
        body.clear();
        player_encode(p, b);
        section(o, DEMO_SECTION_PLAYER, body);
    }
    body.clear();
    // The count is a single byte, so of 300 chat lines the first 255 are written and the rest are
    // left out.
    size_t lines = k.chat.size() < 255 ? k.chat.size() : 255;
    b.u8(uint8_t(lines));
    for (size_t i = 0; i < lines; i++) {
        const DemoChatLine& line = k.chat[i];
        b.u8(line.channel);
        b.u32(line.color);
        b.f32(line.age);
        b.text(line.text, TEXT_LIMIT);
    }
    section(o, DEMO_SECTION_CHAT, body);
    if (k.has_view) {
        body.clear();
        view_encode(k.view, b);
        section(o, DEMO_SECTION_VIEW, body);
    }
}

// Players and chat lines are appended to k, one player for each player section, so k must start
// out empty. demo_keyframe_read resets it before its first section.
bool state_section_decode(uint8_t tag, const uint8_t* body, size_t length, DemoKeyframe* k) {
    In in{body, length};
    switch (tag) {
    case DEMO_SECTION_GAME: return game_decode(in, &k->game);
    case DEMO_SECTION_PLAYER: {
        DemoPlayer p;
        if (!player_decode(in, &p)) return false;
        k->players.push_back(std::move(p));
        return true;
    }
    case DEMO_SECTION_CHAT: {
        int lines = in.u8();
        // Testing in.ok stops a short body early instead of adding up to 255 lines from failed
        // reads.
        for (int i = 0; i < lines && in.ok; i++) {
            DemoChatLine line;
            line.channel = in.u8();
            line.color = in.u32();
            line.age = in.f32();
            line.text = in.text(TEXT_LIMIT);
            // Only channels 0 and 1 are accepted; another value makes the whole keyframe
            // malformed.
            if (line.channel > 1) return false;
            k->chat.push_back(std::move(line));
        }
        return in.done();
    }
    case DEMO_SECTION_VIEW:
        if (length != DEMO_VIEW_SIZE) return false;
        view_read(in, &k->view);
        k->has_view = true;
        return in.done();
    // An unknown tag counts as success, so files with added kinds of section still load.
    default: return true;
    }
}

// The buffer first gets the worst-case size for n bytes, then shrinks to what was written.
// libdeflate reports failure as 0 bytes, hence the final test.
bool zlib_compress(const uint8_t* in, size_t n, int level, std::vector<uint8_t>* out) {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(level));
    if (!c) return false;
    out->resize(libdeflate_zlib_compress_bound(c.get(), n));
    size_t written = libdeflate_zlib_compress(c.get(), in, n, out->data(), out->size());
    out->resize(written);
    return written > 0;
}

// The expected size comes from the file, so it is held to the limit before the buffer is
// allocated.
bool zlib_inflate(const uint8_t* in, size_t n, size_t expected, std::vector<uint8_t>* out) {
    if (expected > DEMO_LENGTH_LIMIT) return false;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
    if (!d) return false;
    out->resize(expected);
    size_t actual = 0;
    libdeflate_result r = libdeflate_zlib_decompress(d.get(), in, n, out->data(), out->size(), &actual);
    // Given a place for the actual size, libdeflate also reports success for output shorter than
    // the buffer, so the sizes must be compared too.
    return r == LIBDEFLATE_SUCCESS && actual == expected;
}

} // namespace demo_detail
