/*
 * Converts packet payloads to records and back, driven by the field list that a record type
 * returns from fields(). Decoding checks the minimum length, walks the list with a Reader over a
 * zeroed record, and hands the record out once no read has failed. Encoding walks the same list
 * with a Writer, first without a buffer to count and to refuse what the wire cannot carry, then
 * into the caller's buffer. Parts whose shape depends on earlier fields or on the payload length
 * go through the read_custom and write_custom pairs, which must mirror each other byte for byte.
 */
#include "protocol/protocol.h"

#include <bit>
#include <cstring>

namespace {

// Bounded little-endian reads: a read past the end yields zero and marks the
// reader failed, so a layout reads straight through and is checked once.
class Reader {
public:
    // A null payload counts as empty, so a read of one byte or more fails instead of touching the
    // pointer.
    Reader(const uint8_t* data, size_t length) : data_(data), length_(data ? length : 0) {}

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    size_t remaining() const { return length_ - pos_; }

    uint8_t u8() { return take(1) ? data_[pos_ - 1] : 0; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint32_t u32() {
        if (!take(4)) return 0;
        const uint8_t* b = data_ + pos_ - 4;
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() { return std::bit_cast<float>(u32()); }
    PacketColor color() {
        PacketColor c;
        c.blue = u8();
        c.green = u8();
        c.red = u8();
        return c;
    }
    // On failure the destination keeps what it had, which in a decoded record is zeros.
    void bytes(void* out, size_t n) {
        if (take(n)) std::memcpy(out, data_ + pos_ - n, n);
    }
    void skip(size_t n) { take(n); }
    // Text up to its NUL (consumed) or to the end of the payload.
    std::string text() {
        // Running out of payload is not a failure here: a text missing from the end reads as
        // empty, and ok() stays true.
        if (!remaining()) return {};
        const uint8_t* start = data_ + pos_;
        const void* nul = std::memchr(start, 0, remaining());
        size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : remaining();
        std::string s(reinterpret_cast<const char*>(start), n);
        pos_ += nul ? n + 1 : n;
        return s;
    }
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
    // The one bounds check of the fixed-size reads. It moves pos_ past the n bytes first, so
    // callers look back from pos_. A failure sticks and leaves pos_ where it was; since pos_ does
    // not pass length_, remaining() cannot wrap around.
    bool take(size_t n) {
        if (!ok_ || remaining() < n) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }

    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Little-endian writes; without a buffer it only counts, which gives the size.
class Writer {
public:
    // pos_ advances by the same amount with or without a buffer, so the counting pass and the
    // writing pass agree. Nothing here knows the buffer's capacity; encode compares the size
    // before it passes a buffer in.
    explicit Writer(uint8_t* out = nullptr) : out_(out) {}

    size_t size() const { return pos_; }

    void u8(uint8_t v) {
        if (out_) out_[pos_] = v;
        pos_++;
    }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void u32(uint32_t v) {
        if (out_) {
            const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 24)};
            std::memcpy(out_ + pos_, b, 4);
        }
        pos_ += 4;
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void color(PacketColor c) {
        u8(c.blue);
        u8(c.green);
        u8(c.red);
    }
    void bytes(const void* data, size_t n) {
        // An empty vector may give a null data(), which memcpy must not receive even for zero
        // bytes.
        if (out_ && n) std::memcpy(out_ + pos_, data, n);
        pos_ += n;
    }
    void zeros(size_t n) {
        for (size_t i = 0; i < n; i++) u8(0);
    }
    // A NUL-terminated text; false when the text itself holds a NUL, which
    // the receiver would take for the end.
    bool text(const std::string& s) {
        if (s.find('\0') != std::string::npos) return false;
        bytes(s.data(), s.size());
        u8(0);
        return true;
    }

private:
    uint8_t* out_;
    size_t pos_ = 0;
};

// ---- Fields, read and written as their record's fields() list them. Each
// read fills a zeroed record; each write returns false for a record the wire
// cannot carry unchanged. ----

template <class T> void read_fields(Reader& r, T& record);
// Declared ahead of the field functions because the two call each other: a field that is itself a
// record goes back through its own fields().
template <class T> bool write_fields(Writer& w, const T& record);

// Picks the read by the member's type at compile time. Character arrays are tested before other
// arrays so that they are copied as one block; other arrays go element by element, and what is
// left is taken for a nested record.
template <class M> void read_field(Reader& r, M& m) {
    if constexpr (std::is_same_v<M, uint8_t>) m = r.u8();
    else if constexpr (std::is_same_v<M, int8_t>) m = r.i8();
    else if constexpr (std::is_same_v<M, uint32_t>) m = r.u32();
    else if constexpr (std::is_same_v<M, int32_t>) m = r.i32();
    else if constexpr (std::is_same_v<M, float>) m = r.f32();
    else if constexpr (std::is_same_v<M, PacketColor>) m = r.color();
    else if constexpr (std::is_same_v<M, std::string>) {
        // text() and rest() do not look at the failed flag, and a failed read leaves its bytes
        // unconsumed, so without this test they would pick up those leftovers.
        if (r.ok()) m = r.text();
    } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
        if (r.ok()) m = r.rest();
    } else if constexpr (std::is_same_v<std::remove_extent_t<M>, char>) r.bytes(m, sizeof m);
    else if constexpr (std::is_array_v<M>) {
        for (auto& element : m) read_field(r, element);
    } else read_fields(r, m);
}
// Mirror of read_field; the branches must put out the same bytes in the same order. A byte vector
// goes out with no length before it, because the reader takes everything up to the payload's end.
template <class M> bool write_field(Writer& w, const M& m) {
    if constexpr (std::is_same_v<M, uint8_t>) w.u8(m);
    else if constexpr (std::is_same_v<M, int8_t>) w.i8(m);
    else if constexpr (std::is_same_v<M, uint32_t>) w.u32(m);
    else if constexpr (std::is_same_v<M, int32_t>) w.i32(m);
    else if constexpr (std::is_same_v<M, float>) w.f32(m);
    else if constexpr (std::is_same_v<M, PacketColor>) w.color(m);
    else if constexpr (std::is_same_v<M, std::string>) return w.text(m);
    else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) w.bytes(m.data(), m.size());
    else if constexpr (std::is_same_v<std::remove_extent_t<M>, char>) w.bytes(m, sizeof m);
    else if constexpr (std::is_array_v<M>) {
        for (const auto& element : m)
            if (!write_field(w, element)) return false;
    } else return write_fields(w, m);
    return true;
}

template <class S> void read_field(Reader& r, PacketRestText<S> f) {
    if (r.ok()) f.text = r.rest_text();
}
// No terminator and no search for NUL: the reader takes the whole rest of the payload, so a NUL
// inside the text survives the trip.
template <class S> bool write_field(Writer& w, PacketRestText<S> f) {
    w.bytes(f.text.data(), f.text.size());
    return true;
}

// A one-byte count, then that many entries of one fixed size. If the count byte itself is missing,
// u8() has already failed the reader and returns 0, so the list ends up empty.
template <class V> void read_field(Reader& r, PacketCounted<V> f) {
    using Entry = typename V::value_type;
    constexpr PacketLayout entry = packet_layout<Entry>();
    static_assert(entry.fixed, "counted entries have one size");
    size_t count = r.u8();
    // Checked before sizing the list: the count alone says nothing about the payload.
    if (r.remaining() < entry.min * count) {
        r.fail();
        return;
    }
    f.entries.resize(count);
    for (Entry& e : f.entries) read_fields(r, e);
}
template <class V> bool write_field(Writer& w, PacketCounted<V> f) {
    // The count is one byte: 256 entries would be sent as 0.
    if (f.entries.size() > 255) return false;
    w.u8(static_cast<uint8_t>(f.entries.size()));
    for (const auto& e : f.entries)
        if (!write_fields(w, e)) return false;
    return true;
}

// The hand-written parts; packet_custom in a record's fields() names them.
void read_custom(Reader& r, PacketWorldUpdate& p);
// These have to be declared before the templates that call them. The records are declared outside
// this unnamed namespace, so argument-dependent lookup at instantiation would not find the
// functions here.
bool write_custom(Writer& w, const PacketWorldUpdate& p);
void read_custom(Reader& r, StateDataCtf& c);
bool write_custom(Writer& w, const StateDataCtf& c);
void read_custom(Reader& r, PacketStateData& p);
bool write_custom(Writer& w, const PacketStateData& p);
void read_custom(Reader& r, PacketMapStart& p);
bool write_custom(Writer& w, const PacketMapStart& p);

template <class R, size_t MIN, PacketTail TAIL> void read_field(Reader& r, PacketCustom<R, MIN, TAIL> f) {
    read_custom(r, f.record);
}
template <class R, size_t MIN, PacketTail TAIL> bool write_field(Writer& w, PacketCustom<R, MIN, TAIL> f) {
    return write_custom(w, f.record);
}

// The fold runs left to right, so the order in fields() is the order on the wire. It does not stop
// at a failure: later fixed-size fields read as zero and decode checks once at the end. Keep this
// below the read_field overloads, or their wrappers would not be found.
template <class T> void read_fields(Reader& r, T& record) {
    std::apply([&r](auto&&... field) { (read_field(r, field), ...); }, T::fields(record));
}
// Unlike reading, this stops at the first field that refuses, so the Writer's size is then a
// partial one.
template <class T> bool write_fields(Writer& w, const T& record) {
    return std::apply([&w](auto&&... field) { return (write_field(w, field) && ...); }, T::fields(record));
}

// ---- The hand-written parts. ----

constexpr size_t WORLD_UPDATE_MAX_PLAIN_ENTRIES = 256;

// The payload carries neither a count nor a form; both are worked out from its length. 48 bytes
// are two plain entries, while 50 bytes do not divide by 24 and are two entries with an id byte in
// front. This part must therefore start at the first byte of the entries and own everything after
// it.
void read_custom(Reader& r, PacketWorldUpdate& p) {
    size_t length = r.remaining();
    size_t count = 0;
    // Divisibility by 24 is tested first: 600 bytes are 25 plain entries.
    if (length >= WORLD_UPDATE_ENTRY && length % WORLD_UPDATE_ENTRY == 0) {
        p.entry_size = WORLD_UPDATE_ENTRY;
        count = length / WORLD_UPDATE_ENTRY;
        // A plain entry's id is its position and has to fit a byte. Entries past the 256th are
        // left unread without failing: 6168 bytes hold 257 entries and yield 256.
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
        read_fields(r, e);
    }
}
bool write_custom(Writer& w, const PacketWorldUpdate& p) {
    size_t count = p.entries.size();
    if (count == 0) return false;
    bool with_id = p.entry_size == WORLD_UPDATE_ENTRY_WITH_ID;
    if (with_id) {
        // A multiple of 24 entries with ids has a length that also divides by 24, and the reader
        // tries the plain form first: 24 entries of 25 bytes would come back as 25 plain ones.
        if (count % WORLD_UPDATE_ENTRY == 0) return false;
    } else {
        if (p.entry_size != WORLD_UPDATE_ENTRY || count > WORLD_UPDATE_MAX_PLAIN_ENTRIES) return false;
        // The plain form sends no ids, so a gap or another order would be lost; such a list needs
        // the form with ids.
        for (size_t i = 0; i < count; i++)
            if (p.entries[i].player_id != i) return false;
    }
    for (const PacketWorldUpdateEntry& e : p.entries) {
        if (with_id) w.u8(e.player_id);
        write_fields(w, e);
    }
    return true;
}

// Both intels, each carried or lying on the map as intel_flags says.
void read_custom(Reader& r, StateDataCtf& c) {
    // Relies on intel_flags having been read before this part. Bit 0 stands for team 0 and bit 1
    // for team 1: with flags 2, team 0 reads a position and team 1 a carrier.
    for (int team = 0; team < 2; team++) {
        StateDataIntel& intel = c.intel[team];
        if (c.intel_flags & (1u << team)) {
            intel.carrier = r.u8();
            // The carrier is one byte of a slot of STATE_DATA_INTEL_SIZE bytes; the next intel
            // starts after the whole slot. The padding's content is not checked, though
            // write_custom fills it with zeros.
            r.skip(STATE_DATA_INTEL_SIZE - 1);
        } else {
            intel.x = r.f32();
            intel.y = r.f32();
            intel.z = r.f32();
        }
    }
}
bool write_custom(Writer& w, const StateDataCtf& c) {
    for (int team = 0; team < 2; team++) {
        const StateDataIntel& intel = c.intel[team];
        if (c.intel_flags & (1u << team)) {
            w.u8(intel.carrier);
            w.zeros(STATE_DATA_INTEL_SIZE - 1);
        } else {
            w.f32(intel.x);
            w.f32(intel.y);
            w.f32(intel.z);
        }
    }
    return true;
}

// The mode data that gamemode chooses.
void read_custom(Reader& r, PacketStateData& p) {
    // gamemode must come earlier in fields(). Another value reads nothing and does not fail,
    // leaving both mode records zeroed; the writer likewise adds nothing for it.
    if (p.gamemode == PACKET_GAMEMODE_CTF)
        read_fields(r, p.ctf);
    else if (p.gamemode == PACKET_GAMEMODE_TC)
        read_fields(r, p.tc);
}
bool write_custom(Writer& w, const PacketStateData& p) {
    if (p.gamemode == PACKET_GAMEMODE_CTF) return write_fields(w, p.ctf);
    if (p.gamemode == PACKET_GAMEMODE_TC) return write_fields(w, p.tc);
    return true;
}

// After the size: nothing in a 4-byte payload, else the CRC and the name.
void read_custom(Reader& r, PacketMapStart& p) {
    // Leaves has_crc false, which is how the short form is told apart from one whose CRC happens
    // to be 0.
    if (r.ok() && r.remaining() == 0) return;
    p.has_crc = true;
    // One to three bytes left over fail here. A CRC with nothing behind it is accepted with an
    // empty name, so an 8-byte payload decodes but encodes again as 9 bytes, with the name's NUL.
    p.crc32 = r.u32();
    if (r.ok()) p.name = r.text();
}
bool write_custom(Writer& w, const PacketMapStart& p) {
    // The short form has no room for a CRC or a name, so a record that sets either is refused
    // rather than sent without them.
    if (!p.has_crc) return p.crc32 == 0 && p.name.empty();
    w.u32(p.crc32);
    return w.text(p.name);
}

// What the tables and the client's constants assume of the layouts.
static_assert(WORLD_UPDATE_ENTRY == 24);
static_assert(STATE_DATA_INTEL_SIZE == packet_layout<StateDataBase>().min);
static_assert(STATE_DATA_FIXED == 31 && STATE_DATA_CTF_SIZE == 52 && STATE_DATA_TC_SIZE == 209);

// Fills a local record, so *out stays untouched unless the whole decode succeeds. Bytes left over
// after the last field are not treated as an error.
template <class T> bool decode(const uint8_t* payload, size_t length, T* out) {
    if (!out || length < packet_layout<T>().min) return false;
    T record{};
    Reader r(payload, length);
    read_fields(r, record);
    if (!r.ok()) return false;
    *out = std::move(record);
    return true;
}

// A fixed layout has its size at compile time; others are counted by a dry run. That count is
// meaningful for a record that encode accepts, since a refusal ends it early.
template <class T> size_t size_of(const T& record) {
    constexpr PacketLayout layout = packet_layout<T>();
    if constexpr (layout.fixed) {
        return layout.min;
    } else {
        Writer counter;
        write_fields(counter, record);
        return counter.size();
    }
}

// On false, neither the buffer nor *length has been changed. length may be null, and out may be
// null only when the record takes no bytes.
template <class T> bool encode(const T& record, uint8_t* out, size_t capacity, size_t* length) {
    constexpr PacketLayout layout = packet_layout<T>();
    // Count first, so a buffer that is too small receives nothing.
    size_t size = layout.min;
    if constexpr (!layout.fixed) {
        Writer counter;
        if (!write_fields(counter, record)) return false;
        size = counter.size();
    }
    if (size > capacity || (!out && size > 0)) return false;
    Writer w(out);
    write_fields(w, record);
    if (length) *length = w.size();
    return true;
}

} // namespace

// Defines the three public overloads for one record type. They are plain functions, so the
// templates above stay private to this unit; a type gets its overloads by being listed in
// PM_PACKET_RECORDS.
#define PM_PACKET_DEFINE(T)                                                                                             \
    bool packet_decode(const uint8_t* payload, size_t length, T* out) { return decode(payload, length, out); }         \
    size_t packet_size(const T& record) { return size_of(record); }                                                    \
    bool packet_encode(const T& record, uint8_t* out, size_t capacity, size_t* length) {                               \
        return encode(record, out, capacity, length);                                                                  \
    }
PM_PACKET_RECORDS(PM_PACKET_DEFINE)
#undef PM_PACKET_DEFINE

std::string packet_text_field(const char* field, size_t size) {
    // A text that fills the field has no NUL, so the search is bounded by size and the whole field
    // is then the text. Bytes after the first NUL are ignored.
    const void* nul = std::memchr(field, 0, size);
    return std::string(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size);
}

// Cuts the text by bytes and clears the rest, so no earlier content stays in the field. With size
// 4, "ab" is stored with two zeros behind it, and "abcdef" as "abcd" with no NUL, which
// packet_text_field reads back correctly.
void packet_set_text_field(char* field, size_t size, std::string_view text) {
    size_t n = text.size() < size ? text.size() : size;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}
