#pragma once
// One record of every packet type with distinct, non-zero field values, so a
// field written to the wrong offset or left out cannot round-trip unnoticed.
#include "protocol/protocol.h"

#include <cstring>

namespace protocol_test {

inline PacketStateData state_data_header(uint8_t gamemode) {
    PacketStateData s{};
    s.player_id = 31;
    s.fog = {0x80, 0xE8, 0xFF};
    s.team_a = {0x01, 0x02, 0x03};
    s.team_b = {0xF1, 0xF2, 0xF3};
    packet_set_text_field(s.team_a_name, sizeof s.team_a_name, "Blue");
    packet_set_text_field(s.team_b_name, sizeof s.team_b_name, "Greenlings"); // all ten bytes, no NUL
    s.gamemode = gamemode;
    return s;
}

inline PacketStateData state_data_ctf() {
    PacketStateData s = state_data_header(PACKET_GAMEMODE_CTF);
    s.ctf.score[0] = 3;
    s.ctf.score[1] = 7;
    s.ctf.capture_limit = 10;
    s.ctf.intel_flags = 0x01; // team A's intel carried, team B's lying on the map
    s.ctf.intel[0].carrier = 42;
    s.ctf.intel[1] = {0, 400.5f, 100.25f, 30.0f};
    s.ctf.base[0] = {10.0f, 256.0f, 40.0f};
    s.ctf.base[1] = {500.0f, 255.5f, 41.0f};
    return s;
}

inline PacketStateData state_data_tc() {
    PacketStateData s = state_data_header(PACKET_GAMEMODE_TC);
    s.tc.territory_count = 5;
    for (int i = 0; i < STATE_DATA_TERRITORIES; i++)
        s.tc.territory[i] = {32.0f * static_cast<float>(i) + 0.5f, 300.0f - static_cast<float>(i), 20.0f,
                             static_cast<uint8_t>(i % 3)};
    return s;
}

inline PacketWorldUpdate world_update_plain() {
    PacketWorldUpdate w{WORLD_UPDATE_ENTRY, {}};
    for (uint8_t i = 0; i < 3; i++) {
        float f = static_cast<float>(i);
        w.entries.push_back({i, 100.0f + f, 200.5f - f, 40.25f, 0.6f, -0.8f, f / 10.0f});
    }
    return w;
}

inline PacketWorldUpdate world_update_with_ids() {
    return {WORLD_UPDATE_ENTRY_WITH_ID,
            {{7, 1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f}, {200, 511.5f, 0.5f, 62.0f, 0.0f, 0.0f, -1.0f}}};
}

inline PacketExtInfo ext_info_reply() { return {{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}}; }

} // namespace protocol_test
