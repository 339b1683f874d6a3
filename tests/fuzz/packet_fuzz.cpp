// Packet decoding of arbitrary bytes: the whole input is a payload for every
// decoder in turn, and the first byte read as an id dispatches the rest as a
// whole packet, as a receiver would. Whatever decodes must encode again, the
// encoding must decode to a record that encodes to the same bytes, and those
// bytes must agree with the input wherever both have them (the encoders write
// the layout as received, adding at most a text's terminator); the one
// exception is a carried intel's unused bytes in the state data, written as zeros.
// Dispatch by id must agree with the record the id table names.
#include "protocol/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// exact: how many leading payload bytes the re-encoding must reproduce.
template <class T> void round_trip(const std::vector<uint8_t>& payload, size_t exact) {
    T record{};
    bool ok = packet_decode(payload.data(), payload.size(), &record);
    if (!ok) return;
    std::vector<uint8_t> first = packet_to_bytes(record);
    check(!first.empty() && first[0] == T::ID);
    check(first.size() == 1 + packet_size(record));
    T again{};
    check(packet_from_bytes(first.data(), first.size(), &again));
    std::vector<uint8_t> second = packet_to_bytes(again);
    check(second == first);
    size_t common = first.size() - 1 < payload.size() ? first.size() - 1 : payload.size();
    if (common > exact) common = exact;
    check(common == 0 || std::memcmp(first.data() + 1, payload.data(), common) == 0);
}

// A receiver picks the record by id and direction; below the table's size for
// them it must not decode. True when it is the record named and it decoded.
template <class T>
bool dispatch_as(const char* type_name, uint8_t id, PacketDirection direction, const std::vector<uint8_t>& payload) {
    if (id != T::ID || std::strcmp(packet_name(id, direction), type_name) != 0) return false;
    T record{};
    bool ok = packet_decode(payload.data(), payload.size(), &record);
    if (payload.size() < static_cast<size_t>(PACKET_MIN_PAYLOAD[id][direction])) check(!ok);
    return ok;
}

// Dispatch by id decodes exactly when the record the table names does, and
// hands over a record of that id.
template <PacketDirection D> bool visits(uint8_t id, const std::vector<uint8_t>& payload) {
    return packet_visit<D>(id, payload.data(), payload.size(), [id](auto& record) { check(record.ID == id); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exact-size copies, so a read one byte too far is caught.
    std::vector<uint8_t> payload(data, data + size);
#define PM_ROUND_TRIP(T) round_trip<T>(payload, std::is_same_v<T, PacketStateData> ? STATE_DATA_FIXED : SIZE_MAX);
    PM_PACKET_RECORDS(PM_ROUND_TRIP)
#undef PM_ROUND_TRIP
    if (size == 0) return 0;
    std::vector<uint8_t> rest(data + 1, data + size);
    for (PacketDirection direction : {PACKET_TO_CLIENT, PACKET_TO_SERVER}) {
        if (PACKET_MIN_PAYLOAD[data[0]][direction] < 0) {
            check(packet_name(data[0], direction) == nullptr);
            continue;
        }
        check(packet_name(data[0], direction) != nullptr);
        bool decoded = false;
#define PM_DISPATCH(T) decoded = dispatch_as<T>(#T, data[0], direction, rest) || decoded;
        PM_PACKET_RECORDS(PM_DISPATCH)
#undef PM_DISPATCH
        bool visited = direction == PACKET_TO_CLIENT ? visits<PACKET_TO_CLIENT>(data[0], rest)
                                                     : visits<PACKET_TO_SERVER>(data[0], rest);
        check(visited == decoded);
    }
    return 0;
}
