/*
 * Converts packet records to and from their little-endian wire payloads. Each record type has a
 * read overload that pulls its fields through a bounded Reader and a write overload that pushes
 * them through a Writer in the same order, so the two must be changed together. Decoding fills a
 * fresh record and hands it over once the reader is still ok at the end; encoding runs write
 * twice, first to count and validate, then into the caller's buffer. A macro over the record list
 * turns these templates into the public overloads, and helpers at the end give packet names and
 * handle fixed-width text fields.
 */
#include "protocol/protocol.h"

#include <bit>
#include <cstring>

namespace {

// Bounded little-endian reads: a read past the end yields zero and marks the
// reader failed, so a layout reads straight through and is checked once.
class Reader {
public:
    // A null payload counts as empty, so reads fail through take() instead of touching the
    // pointer.
    Reader(const uint8_t* data, size_t length) : data_(data), length_(data ? length : 0) {}

    bool ok() const { return ok_; }
    // Lets a layout reject a payload for its own reasons, such as a length that fits no entry form
    // or a count larger than the bytes behind it.
    void fail() { ok_ = false; }
    // Cannot wrap below zero: pos_ moves past checked bytes alone, so it stays at or under
    // length_.
    size_t remaining() const { return length_ - pos_; }

    // take() has already moved pos_, so the byte just consumed sits at pos_ - 1; u32() and bytes()
    // step back the same way.
    uint8_t u8() { return take(1) ? data_[pos_ - 1] : 0; }
    // Two's complement on the wire: byte 0xFF comes out as -1.
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint32_t u32() {
        if (!take(4)) return 0;
        const uint8_t* b = data_ + pos_ - 4;
        // Each byte is widened before the shift, since a plain uint8_t promotes to signed int and
        // a high byte moved by 24 could reach its sign bit. Bytes 78 56 34 12 (hex) give
        // 0x12345678.
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Copies the bit pattern without judging it, so NaN and infinity pass through; range checks
    // are up to the caller.
    float f32() { return std::bit_cast<float>(u32()); }
    // Colours travel as blue, green, red; Writer::color keeps the same order.
    PacketColor color() {
        PacketColor c;
        c.blue = u8();
        c.green = u8();
        c.red = u8();
        return c;
    }
    void bytes(void* out, size_t n) {
        // On a short payload nothing is copied, so the target keeps the zeros it started with.
        if (take(n)) std::memcpy(out, data_ + pos_ - n, n);
    }
    void skip(size_t n) { take(n); }
    // Text up to its NUL (consumed) or to the end of the payload.
    std::string text() {
        // No bytes left is an empty text, not a failure. The method does not look at ok_, which is
        // why layouts test r.ok() before calling it.
        if (!remaining()) return {};
        const uint8_t* start = data_ + pos_;
        const void* nul = std::memchr(start, 0, remaining());
        size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : remaining();
        std::string s(reinterpret_cast<const char*>(start), n);
        // Steps over the NUL if there was one. With "Al", NUL, "xy" left, n is 2, pos_ moves by 3
        // and "xy" remains unread.
        pos_ += nul ? n + 1 : n;
        return s;
    }
    // Unlike text(), keeps NUL bytes as part of the string and takes everything that is left.
    std::string rest_text() {
        if (!remaining()) return {};
        std::string s(reinterpret_cast<const char*>(data_ + pos_), remaining());
        pos_ = length_;
        return s;
    }
    std::vector<uint8_t> rest() {
        if (!remaining()) return {};
        std::vector<uint8_t> v(data_ + pos_, data_ + length_);
        pos_ = length_;
        return v;
    }

private:
    bool take(size_t n) {
        // Failure is sticky and consumes nothing: with 2 bytes left a u32() fails, and a later
        // u8() yields zero too although bytes remain. Comparing against remaining() also avoids an
        // overflow that pos_ + n could have.
        if (!ok_ || remaining() < n) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }

    // Borrowed, not copied; the payload must outlive the reader.
    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Little-endian writes; without a buffer it only counts, which gives the size.
class Writer {
public:
    // The writer does no bounds check of its own. encode() compares the counted size with the
    // capacity before it passes a real buffer.
    explicit Writer(uint8_t* out = nullptr) : out_(out) {}

    size_t size() const { return pos_; }

    void u8(uint8_t v) {
        // pos_ advances with or without a buffer, so the counting pass and the writing pass agree
        // on the size.
        if (out_) out_[pos_] = v;
        pos_++;
    }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void color(PacketColor c) {
        u8(c.blue);
        u8(c.green);
        u8(c.red);
    }
    void bytes(const void* data, size_t n) {
        // The test of n matters for empty vectors, whose data() may be null; memcpy does not allow
        // a null pointer even for zero bytes.
        if (out_ && n) std::memcpy(out_ + pos_, data, n);
        pos_ += n;
    }
    void zeros(size_t n) {
        for (size_t i = 0; i < n; i++) u8(0);
    }
    // A NUL-terminated text; false when the text itself holds a NUL, which
    // the receiver would take for the end.
    bool text(const std::string& s) {
        // Fields ahead of the text have already gone through the writer when this refuses, so
        // encode() learns of it in the counting pass, before the buffer is touched.
        if (s.find('\0') != std::string::npos) return false;
        bytes(s.data(), s.size());
        u8(0);
        return true;
    }

private:
    // Null means count only.
    uint8_t* out_;
    size_t pos_ = 0;
};

// ---- Layouts. Each read fills a zeroed record; each write returns false for a
// record the wire cannot carry unchanged. ----

void read(Reader& r, PacketPositionData& p) {
    p.x = r.f32();
    p.y = r.f32();
    p.z = r.f32();
}
bool write(Writer& w, const PacketPositionData& p) {
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
    return true;
}

void read(Reader& r, PacketOrientationData& p) {
    p.x = r.f32();
    p.y = r.f32();
    p.z = r.f32();
}
bool write(Writer& w, const PacketOrientationData& p) {
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
    return true;
}

// Plain entries carry no id and use their index instead, and a one-byte player id covers 0 to 255.
constexpr size_t WORLD_UPDATE_MAX_PLAIN_ENTRIES = 256;

// The payload has no form marker or count, so both are worked out from its length: 48 bytes are 2
// plain entries, 50 bytes are 2 entries with an id. An empty payload fits neither form and fails.
void read(Reader& r, PacketWorldUpdate& p) {
    size_t length = r.remaining();
    size_t count = 0;
    // Divisibility by 24 is tested first: 600 bytes are 25 plain entries.
    if (length >= WORLD_UPDATE_ENTRY && length % WORLD_UPDATE_ENTRY == 0) {
        p.entry_size = WORLD_UPDATE_ENTRY;
        count = length / WORLD_UPDATE_ENTRY;
        // Entries past the cap are left unread and the packet still decodes; their index would no
        // longer fit in player_id.
        if (count > WORLD_UPDATE_MAX_PLAIN_ENTRIES) count = WORLD_UPDATE_MAX_PLAIN_ENTRIES;
    } else if (length >= WORLD_UPDATE_ENTRY_WITH_ID && length % WORLD_UPDATE_ENTRY_WITH_ID == 0) {
        p.entry_size = WORLD_UPDATE_ENTRY_WITH_ID;
        count = length / WORLD_UPDATE_ENTRY_WITH_ID;
    } else {
        r.fail(); // no entry form fits
        return;
    }
    p.entries.resize(count);
    for (size_t i = 0; i < count; i++) {
        PacketWorldUpdateEntry& e = p.entries[i];
        e.player_id = p.entry_size == WORLD_UPDATE_ENTRY ? static_cast<uint8_t>(i) : r.u8();
        e.x = r.f32();
        e.y = r.f32();
        e.z = r.f32();
        e.dx = r.f32();
        e.dy = r.f32();
        e.dz = r.f32();
    }
}
bool write(Writer& w, const PacketWorldUpdate& p) {
    size_t count = p.entries.size();
    // read() rejects an empty payload, so an empty update cannot make the round trip.
    if (count == 0) return false;
    bool with_id = p.entry_size == WORLD_UPDATE_ENTRY_WITH_ID;
    if (with_id) {
        // Such a packet would be read back in the other form: 24 entries of 25 bytes are 600
        // bytes, which divide by 24 and would decode as 25 plain entries.
        if (count % WORLD_UPDATE_ENTRY == 0) return false;
    } else {
        if (p.entry_size != WORLD_UPDATE_ENTRY || count > WORLD_UPDATE_MAX_PLAIN_ENTRIES) return false;
        // The plain form drops the id, so it can carry the list only if every entry sits at the
        // index equal to its player id, with no gaps or reordering.
        for (size_t i = 0; i < count; i++)
            if (p.entries[i].player_id != i) return false;
    }
    for (const PacketWorldUpdateEntry& e : p.entries) {
        if (with_id) w.u8(e.player_id);
        w.f32(e.x);
        w.f32(e.y);
        w.f32(e.z);
        w.f32(e.dx);
        w.f32(e.dy);
        w.f32(e.dz);
    }
    return true;
}

void read(Reader& r, PacketInputData& p) {
    p.player_id = r.u8();
    p.keys = r.u8();
}
bool write(Writer& w, const PacketInputData& p) {
    w.u8(p.player_id);
    w.u8(p.keys);
    return true;
}

void read(Reader& r, PacketWeaponInput& p) {
    p.player_id = r.u8();
    p.buttons = r.u8();
}
bool write(Writer& w, const PacketWeaponInput& p) {
    w.u8(p.player_id);
    w.u8(p.buttons);
    return true;
}

void read(Reader& r, PacketSetHP& p) {
    p.health = r.u8();
    p.damage_kind = r.u8();
    p.source_x = r.f32();
    p.source_y = r.f32();
}
bool write(Writer& w, const PacketSetHP& p) {
    w.u8(p.health);
    w.u8(p.damage_kind);
    w.f32(p.source_x);
    w.f32(p.source_y);
    return true;
}

// Uses the same packet id as PacketSetHP in the opposite direction, so the id alone does not tell
// which layout applies.
void read(Reader& r, PacketHit& p) {
    p.player_id = r.u8();
    p.hit_kind = r.u8();
}
bool write(Writer& w, const PacketHit& p) {
    w.u8(p.player_id);
    w.u8(p.hit_kind);
    return true;
}

void read(Reader& r, PacketGrenade& p) {
    p.player_id = r.u8();
    p.fuse = r.f32();
    p.x = r.f32();
    p.y = r.f32();
    p.z = r.f32();
    p.vx = r.f32();
    p.vy = r.f32();
    p.vz = r.f32();
}
bool write(Writer& w, const PacketGrenade& p) {
    w.u8(p.player_id);
    w.f32(p.fuse);
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
    w.f32(p.vx);
    w.f32(p.vy);
    w.f32(p.vz);
    return true;
}

void read(Reader& r, PacketSetTool& p) {
    p.player_id = r.u8();
    p.tool = r.u8();
}
bool write(Writer& w, const PacketSetTool& p) {
    w.u8(p.player_id);
    w.u8(p.tool);
    return true;
}

void read(Reader& r, PacketSetColor& p) {
    p.player_id = r.u8();
    p.color = r.color();
}
bool write(Writer& w, const PacketSetColor& p) {
    w.u8(p.player_id);
    w.color(p.color);
    return true;
}

void read(Reader& r, PacketExistingPlayer& p) {
    p.player_id = r.u8();
    // Signed here, while PacketMoveObject reads its team as an unsigned byte; 0xFF becomes -1 in
    // this record.
    p.team = r.i8();
    p.weapon = r.u8();
    p.tool = r.u8();
    p.kills = r.u32();
    p.color = r.color();
    // After a failed read the unread bytes are still there, and text() would take them for the
    // name. A payload that ends exactly after the colour is accepted with an empty name.
    if (r.ok()) p.name = r.text();
}
bool write(Writer& w, const PacketExistingPlayer& p) {
    w.u8(p.player_id);
    w.i8(p.team);
    w.u8(p.weapon);
    w.u8(p.tool);
    w.u32(p.kills);
    w.color(p.color);
    return w.text(p.name);
}

// The payload is kept as raw bytes without interpretation, so any length decodes, including zero.
void read(Reader& r, PacketShortPlayerData& p) { p.data = r.rest(); }
bool write(Writer& w, const PacketShortPlayerData& p) {
    w.bytes(p.data.data(), p.data.size());
    return true;
}

void read(Reader& r, PacketMoveObject& p) {
    p.object_id = r.u8();
    p.team = r.u8();
    p.x = r.f32();
    p.y = r.f32();
    p.z = r.f32();
}
bool write(Writer& w, const PacketMoveObject& p) {
    w.u8(p.object_id);
    w.u8(p.team);
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
    return true;
}

// Weapon comes before team here, the reverse of PacketExistingPlayer.
void read(Reader& r, PacketCreatePlayer& p) {
    p.player_id = r.u8();
    p.weapon = r.u8();
    p.team = r.i8();
    p.x = r.f32();
    p.y = r.f32();
    p.z = r.f32();
    if (r.ok()) p.name = r.text();
}
bool write(Writer& w, const PacketCreatePlayer& p) {
    w.u8(p.player_id);
    w.u8(p.weapon);
    w.i8(p.team);
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
    return w.text(p.name);
}

void read(Reader& r, PacketBlockAction& p) {
    p.player_id = r.u8();
    p.action = r.u8();
    // Block coordinates are signed 32-bit integers on the wire, not floats as in the position
    // packets; no map bounds are checked here.
    p.x = r.i32();
    p.y = r.i32();
    p.z = r.i32();
}
bool write(Writer& w, const PacketBlockAction& p) {
    w.u8(p.player_id);
    w.u8(p.action);
    w.i32(p.x);
    w.i32(p.y);
    w.i32(p.z);
    return true;
}

void read(Reader& r, PacketBlockLine& p) {
    p.player_id = r.u8();
    p.start_x = r.i32();
    p.start_y = r.i32();
    p.start_z = r.i32();
    p.end_x = r.i32();
    p.end_y = r.i32();
    p.end_z = r.i32();
}
bool write(Writer& w, const PacketBlockLine& p) {
    w.u8(p.player_id);
    w.i32(p.start_x);
    w.i32(p.start_y);
    w.i32(p.start_z);
    w.i32(p.end_x);
    w.i32(p.end_y);
    w.i32(p.end_z);
    return true;
}

// Three 4-byte floats. Both intel forms fill this size, so what follows keeps its offset whether
// or not the intel is carried.
constexpr size_t INTEL_SIZE = 12;

void read(Reader& r, StateDataIntel& intel, bool carried) {
    if (carried) {
        intel.carrier = r.u8();
        // The carrier takes one byte and the other 11 are padding, whose content is ignored.
        r.skip(INTEL_SIZE - 1);
    } else {
        intel.x = r.f32();
        intel.y = r.f32();
        intel.z = r.f32();
    }
}
void write(Writer& w, const StateDataIntel& intel, bool carried) {
    if (carried) {
        w.u8(intel.carrier);
        // Pads with zeros to the size of a position, matching the skip in read().
        w.zeros(INTEL_SIZE - 1);
    } else {
        w.f32(intel.x);
        w.f32(intel.y);
        w.f32(intel.z);
    }
}

void read(Reader& r, StateDataCtf& c) {
    c.score[0] = r.u8();
    c.score[1] = r.u8();
    c.capture_limit = r.u8();
    c.intel_flags = r.u8();
    // Bit 0 of intel_flags covers intel[0] and bit 1 covers intel[1]. With flags 2, intel[0] is
    // read as a position and intel[1] as a carrier id plus padding. The flags must therefore be
    // read before either intel.
    for (int team = 0; team < 2; team++) read(r, c.intel[team], c.intel_flags & (1u << team));
    for (StateDataBase& b : c.base) {
        b.x = r.f32();
        b.y = r.f32();
        b.z = r.f32();
    }
}
void write(Writer& w, const StateDataCtf& c) {
    w.u8(c.score[0]);
    w.u8(c.score[1]);
    w.u8(c.capture_limit);
    w.u8(c.intel_flags);
    for (int team = 0; team < 2; team++) write(w, c.intel[team], c.intel_flags & (1u << team));
    for (const StateDataBase& b : c.base) {
        w.f32(b.x);
        w.f32(b.y);
        w.f32(b.z);
    }
}

void read(Reader& r, StateDataTc& t) {
    t.territory_count = r.u8();
    // Every territory slot is on the wire whatever territory_count says; a payload cut down to the
    // counted ones fails.
    for (StateDataTerritory& s : t.territory) {
        s.x = r.f32();
        s.y = r.f32();
        s.z = r.f32();
        s.team = r.u8();
    }
}
void write(Writer& w, const StateDataTc& t) {
    w.u8(t.territory_count);
    for (const StateDataTerritory& s : t.territory) {
        w.f32(s.x);
        w.f32(s.y);
        w.f32(s.z);
        w.u8(s.team);
    }
}

void read(Reader& r, PacketStateData& p) {
    p.player_id = r.u8();
    p.fog = r.color();
    p.team_a = r.color();
    p.team_b = r.color();
    // Names are fixed-width fields, copied whole. A name that fills its field has no NUL, so use
    // packet_text_field to get a string from it.
    r.bytes(p.team_a_name, sizeof p.team_a_name);
    r.bytes(p.team_b_name, sizeof p.team_b_name);
    p.gamemode = r.u8();
    // The mode byte picks the layout of the tail. For another value neither part is read, both
    // stay zeroed, and the packet still decodes.
    if (p.gamemode == PACKET_GAMEMODE_CTF)
        read(r, p.ctf);
    else if (p.gamemode == PACKET_GAMEMODE_TC)
        read(r, p.tc);
}
bool write(Writer& w, const PacketStateData& p) {
    w.u8(p.player_id);
    w.color(p.fog);
    w.color(p.team_a);
    w.color(p.team_b);
    w.bytes(p.team_a_name, sizeof p.team_a_name);
    w.bytes(p.team_b_name, sizeof p.team_b_name);
    w.u8(p.gamemode);
    // Must branch exactly as read() does; for other modes the packet ends after the mode byte.
    if (p.gamemode == PACKET_GAMEMODE_CTF)
        write(w, p.ctf);
    else if (p.gamemode == PACKET_GAMEMODE_TC)
        write(w, p.tc);
    return true;
}

void read(Reader& r, PacketKillAction& p) {
    p.victim_id = r.u8();
    p.killer_id = r.u8();
    p.kind = r.u8();
    p.respawn_time = r.u8();
}
bool write(Writer& w, const PacketKillAction& p) {
    w.u8(p.victim_id);
    w.u8(p.killer_id);
    w.u8(p.kind);
    w.u8(p.respawn_time);
    return true;
}

void read(Reader& r, PacketChatMessage& p) {
    p.player_id = r.u8();
    p.kind = r.u8();
    // The text stops at the first NUL, and bytes after it are ignored.
    if (r.ok()) p.text = r.text();
}
bool write(Writer& w, const PacketChatMessage& p) {
    w.u8(p.player_id);
    w.u8(p.kind);
    return w.text(p.text);
}

constexpr size_t MAP_START_SHORT = 4;

void read(Reader& r, PacketMapStart& p) {
    // The form is told by the length alone and must be taken before u32() consumes those bytes.
    // Exactly 4 bytes is a bare size; anything longer must hold the checksum too, so 5 to 7 bytes
    // fail.
    bool short_form = r.remaining() == MAP_START_SHORT;
    p.size = r.u32();
    if (short_form) return;
    p.has_crc = true;
    p.crc32 = r.u32();
    if (r.ok()) p.name = r.text();
}
bool write(Writer& w, const PacketMapStart& p) {
    // The short form has no room for a checksum or name, so a record that holds either without
    // has_crc is refused rather than losing them silently. The long form takes at least 9 bytes
    // with its NUL and cannot be mistaken for the short one.
    if (!p.has_crc && (p.crc32 != 0 || !p.name.empty())) return false;
    w.u32(p.size);
    if (!p.has_crc) return true;
    w.u32(p.crc32);
    return w.text(p.name);
}

// Raw bytes of any length, with no offset or sequence number; placing them in order is the
// receiver's job.
void read(Reader& r, PacketMapChunk& p) { p.data = r.rest(); }
bool write(Writer& w, const PacketMapChunk& p) {
    w.bytes(p.data.data(), p.data.size());
    return true;
}

void read(Reader& r, PacketPlayerLeft& p) { p.player_id = r.u8(); }
bool write(Writer& w, const PacketPlayerLeft& p) {
    w.u8(p.player_id);
    return true;
}

void read(Reader& r, PacketTerritoryCapture& p) {
    p.territory = r.u8();
    p.winning = r.u8();
    p.team = r.u8();
}
bool write(Writer& w, const PacketTerritoryCapture& p) {
    w.u8(p.territory);
    w.u8(p.winning);
    w.u8(p.team);
    return true;
}

void read(Reader& r, PacketProgressBar& p) {
    p.territory = r.u8();
    p.team = r.u8();
    // The rate is signed, so it can run in either direction.
    p.rate = r.i8();
    p.progress = r.f32();
}
bool write(Writer& w, const PacketProgressBar& p) {
    w.u8(p.territory);
    w.u8(p.team);
    w.i8(p.rate);
    w.f32(p.progress);
    return true;
}

void read(Reader& r, PacketIntelCapture& p) {
    p.player_id = r.u8();
    p.winning = r.u8();
}
bool write(Writer& w, const PacketIntelCapture& p) {
    w.u8(p.player_id);
    w.u8(p.winning);
    return true;
}

void read(Reader& r, PacketIntelPickup& p) { p.player_id = r.u8(); }
bool write(Writer& w, const PacketIntelPickup& p) {
    w.u8(p.player_id);
    return true;
}

void read(Reader& r, PacketIntelDrop& p) {
    p.player_id = r.u8();
    p.x = r.f32();
    p.y = r.f32();
    p.z = r.f32();
}
bool write(Writer& w, const PacketIntelDrop& p) {
    w.u8(p.player_id);
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
    return true;
}

// No fields: any payload decodes, and encoding yields zero bytes.
void read(Reader&, PacketRestock&) {}
bool write(Writer&, const PacketRestock&) { return true; }

void read(Reader& r, PacketFogColor& p) {
    p.unused = r.u8();
    p.color = r.color();
}
bool write(Writer& w, const PacketFogColor& p) {
    w.u8(p.unused);
    w.color(p.color);
    return true;
}

void read(Reader& r, PacketWeaponReload& p) {
    p.player_id = r.u8();
    p.mag_ammo = r.u8();
    p.spare_ammo = r.u8();
}
bool write(Writer& w, const PacketWeaponReload& p) {
    w.u8(p.player_id);
    w.u8(p.mag_ammo);
    w.u8(p.spare_ammo);
    return true;
}

void read(Reader& r, PacketChangeTeam& p) {
    p.player_id = r.u8();
    p.team = r.i8();
}
bool write(Writer& w, const PacketChangeTeam& p) {
    w.u8(p.player_id);
    w.i8(p.team);
    return true;
}

void read(Reader& r, PacketChangeWeapon& p) {
    p.player_id = r.u8();
    p.weapon = r.u8();
}
bool write(Writer& w, const PacketChangeWeapon& p) {
    w.u8(p.player_id);
    w.u8(p.weapon);
    return true;
}

// The challenge has no length prefix; it is the whole payload, as in PacketHandshakeReturn.
void read(Reader& r, PacketHandshakeInit& p) { p.challenge = r.rest(); }
bool write(Writer& w, const PacketHandshakeInit& p) {
    w.bytes(p.challenge.data(), p.challenge.size());
    return true;
}

void read(Reader& r, PacketMapCached& p) { p.cached = r.u8(); }
bool write(Writer& w, const PacketMapCached& p) {
    w.u8(p.cached);
    return true;
}

void read(Reader& r, PacketHandshakeReturn& p) { p.challenge = r.rest(); }
bool write(Writer& w, const PacketHandshakeReturn& p) {
    w.bytes(p.challenge.data(), p.challenge.size());
    return true;
}

void read(Reader&, PacketVersionRequest&) {}
bool write(Writer&, const PacketVersionRequest&) { return true; }

void read(Reader& r, PacketVersionResponse& p) {
    p.client_identifier = r.u8();
    p.major = r.u8();
    p.minor = r.u8();
    p.revision = r.u8();
    // This text is not NUL-terminated: it runs to the end of the payload, and write() adds no
    // terminator.
    if (r.ok()) p.text = r.rest_text();
}
bool write(Writer& w, const PacketVersionResponse& p) {
    w.u8(p.client_identifier);
    w.u8(p.major);
    w.u8(p.minor);
    w.u8(p.revision);
    w.bytes(p.text.data(), p.text.size());
    return true;
}

void read(Reader& r, PacketExtInfo& p) {
    size_t count = r.u8();
    // Checked before the resize, so a count the payload cannot back is refused up front: a count
    // of 3 needs 6 more bytes.
    if (r.remaining() < 2 * count) {
        r.fail();
        return;
    }
    p.extensions.resize(count);
    for (PacketExtInfoEntry& e : p.extensions) {
        e.id = r.u8();
        e.version = r.u8();
    }
}
bool write(Writer& w, const PacketExtInfo& p) {
    // The count travels in one byte; 256 entries would wrap to 0.
    if (p.extensions.size() > 255) return false;
    w.u8(static_cast<uint8_t>(p.extensions.size()));
    for (const PacketExtInfoEntry& e : p.extensions) {
        w.u8(e.id);
        w.u8(e.version);
    }
    return true;
}

void read(Reader& r, PacketPlayerProperties& p) {
    p.sub_kind = r.u8();
    p.player_id = r.u8();
    p.health = r.u8();
    p.blocks = r.u8();
    p.grenades = r.u8();
    p.mag_ammo = r.u8();
    p.spare_ammo = r.u8();
    p.score = r.i32();
}
bool write(Writer& w, const PacketPlayerProperties& p) {
    w.u8(p.sub_kind);
    w.u8(p.player_id);
    w.u8(p.health);
    w.u8(p.blocks);
    w.u8(p.grenades);
    w.u8(p.mag_ammo);
    w.u8(p.spare_ammo);
    w.i32(p.score);
    return true;
}

// Works on a local record and moves it out at the end, so on failure *out keeps its old content.
// Bytes left over after a layout has read its fields do not make it fail.
template <class T> bool decode(const uint8_t* payload, size_t length, T* out) {
    if (!out) return false;
    T record{};
    Reader r(payload, length);
    read(r, record);
    if (!r.ok()) return false;
    *out = std::move(record);
    return true;
}

// Runs the real layout against a writer without a buffer, so the size follows from write() and
// needs no separate table.
template <class T> size_t size_of(const T& record) {
    Writer counter;
    write(counter, record);
    return counter.size();
}

template <class T> bool encode(const T& record, uint8_t* out, size_t capacity, size_t* length) {
    // Count first, so a buffer that is too small receives nothing.
    Writer counter;
    // A null buffer is fine for a packet with no payload, such as PacketRestock. On any refusal
    // *length is left untouched.
    if (!write(counter, record) || counter.size() > capacity || (!out && counter.size() > 0)) return false;
    Writer w(out);
    // The result can be ignored: the same record has just passed the same checks in the counting
    // pass.
    write(w, record);
    if (length) *length = w.size();
    return true;
}

} // namespace

// Gives one record type its three public functions, which forward to the templates above. A type
// added to PM_PACKET_RECORDS needs its own read and write overloads.
#define PM_PACKET_DEFINE(T)                                                                                             \
    bool packet_decode(const uint8_t* payload, size_t length, T* out) { return decode(payload, length, out); }         \
    size_t packet_size(const T& record) { return size_of(record); }                                                    \
    bool packet_encode(const T& record, uint8_t* out, size_t capacity, size_t* length) {                               \
        return encode(record, out, capacity, length);                                                                  \
    }
PM_PACKET_RECORDS(PM_PACKET_DEFINE)
#undef PM_PACKET_DEFINE

const char* packet_name(uint8_t id, PacketDirection direction) {
    // A negative minimum means the id is not valid in this direction, so the same id may have a
    // name one way and none the other.
    if (packet_min_payload(id, direction) < 0) return nullptr;
    // Two ids stand for different records depending on direction. They must be settled before the
    // list below, which compares ids alone and would return whichever record comes first.
    if (id == PacketSetHP::ID) return direction == PACKET_TO_CLIENT ? "PacketSetHP" : "PacketHit";
    if (id == PacketHandshakeInit::ID)
        return direction == PACKET_TO_CLIENT ? "PacketHandshakeInit" : "PacketMapCached";
// Expands to one comparison per record type, with the type's own name as the returned string.
#define PM_PACKET_NAME(T)                                                                                               \
    if (id == T::ID) return #T;
    PM_PACKET_RECORDS(PM_PACKET_NAME)
#undef PM_PACKET_NAME
    return nullptr;
}

std::string packet_text_field(const char* field, size_t size) {
    // The search is bounded by size because a full field has no terminator; in that case all size
    // characters are the text.
    const void* nul = std::memchr(field, 0, size);
    return std::string(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size);
}

void packet_set_text_field(char* field, size_t size, std::string_view text) {
    // Longer text is cut to the field, and text of exactly size bytes leaves no NUL, which
    // packet_text_field accepts.
    size_t n = text.size() < size ? text.size() : size;
    std::memcpy(field, text.data(), n);
    // Clears the whole tail, not just one byte, since fields such as the team names are sent at
    // full width and old content would go out with them. "Blue" in a 10-byte field is followed by
    // 6 zeros.
    std::memset(field + n, 0, size - n);
}
