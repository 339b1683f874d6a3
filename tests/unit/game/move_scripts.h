#pragma once
// A small course and a few 10-second input scripts for comparing two runs of
// the movement rules tick by tick. The course (map frame, z down): land at
// z 62 over x, y 200..300, water around it, and on the land a wall, a flight
// of one-block stairs, a two-block ledge, a roof low enough to crouch under
// and a tower to walk off into the water.

#include "blockmap/blockmap.h"
#include "game/player.h"

#include <cmath>
#include <cstdint>

constexpr int SCRIPT_TICKS = 600; // 10 s at 60 Hz

inline void course_build(BlockMap* map) {
    const uint32_t c = 0x808080;
    for (int y = 200; y <= 300; y++)
        for (int x = 200; x <= 300; x++) blockmap_set(map, x, y, 62, c);
    // A tall wall across x = 240 for y 200..240.
    for (int y = 200; y <= 240; y++)
        for (int z = 50; z <= 61; z++) blockmap_set(map, 240, y, z, c);
    // Stairs rising along +y from y = 260: every two rows one block higher.
    for (int y = 260; y <= 275; y++) {
        const int top = 61 - (y - 260) / 2;
        for (int x = 250; x <= 256; x++)
            for (int z = top; z <= 61; z++) blockmap_set(map, x, y, z, c);
    }
    // A ledge two blocks high from x = 270 on, for y 220..235.
    for (int y = 220; y <= 235; y++)
        for (int x = 270; x <= 285; x++)
            for (int z = 60; z <= 61; z++) blockmap_set(map, x, y, z, c);
    // A roof at z 59 over x 215..225, y 270..280: a standing body does not fit under it.
    for (int y = 270; y <= 280; y++)
        for (int x = 215; x <= 225; x++) blockmap_set(map, x, y, 59, c);
    // A tower at the water's edge: x 292..300, y 280..290, top at z 52.
    for (int y = 280; y <= 290; y++)
        for (int x = 292; x <= 300; x++)
            for (int z = 52; z <= 61; z++) blockmap_set(map, x, y, z, c);
}

// Keys held on one tick (the InputBits layout; INPUT_JUMP and INPUT_CROUCH
// mean the jump and crouch keys are down) and the look direction (render frame).
struct ScriptInput {
    uint8_t held;
    Vec3f look;
};

struct MoveScript {
    const char* name;
    Vec3f start; // render frame, feet just above a floor
    ScriptInput (*input)(int tick);
};

inline Vec3f script_look(float yaw, float pitch) {
    return {std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)};
}

// Render heights of a standing body over land (z 62) and over the tower (z 52).
constexpr float SCRIPT_LAND_Y = 3.255f;
constexpr float SCRIPT_TOWER_Y = 13.255f;

inline const MoveScript MOVE_SCRIPTS[] = {
    // Into the wall at x = 240, then sliding along it diagonally, then backing off.
    {"wall", {232.5f, SCRIPT_LAND_Y, 220.5f},
     [](int t) -> ScriptInput {
         if (t < 200) return {INPUT_FORWARD, script_look(0.0f, 0.0f)};
         if (t < 400) return {INPUT_FORWARD | INPUT_RIGHT, script_look(0.3f, 0.0f)};
         return {INPUT_BACKWARD | INPUT_LEFT, script_look(0.0f, -0.2f)};
     }},
    // Up the stairs, looking level, then turning round and down them.
    {"stairs", {253.5f, SCRIPT_LAND_Y, 255.5f},
     [](int t) -> ScriptInput {
         if (t < 380) return {INPUT_FORWARD, script_look(1.5707964f + 0.05f * std::sin(t * 0.05f), 0.1f)};
         return {INPUT_FORWARD, script_look(-1.5707964f, 0.0f)};
     }},
    // At the two-block ledge: walking alone stops, jumping climbs it.
    {"jump two", {265.5f, SCRIPT_LAND_Y, 228.5f},
     [](int t) -> ScriptInput {
         if (t < 120) return {INPUT_FORWARD, script_look(0.0f, 0.0f)};
         if (t < 420) return {static_cast<uint8_t>(INPUT_FORWARD | INPUT_JUMP), script_look(0.0f, 0.2f)};
         return {INPUT_FORWARD | INPUT_LEFT, script_look(0.7f, 0.0f)};
     }},
    // Off the tower into the water, wading on, jumping in the water.
    {"water", {296.5f, SCRIPT_TOWER_Y, 285.5f},
     [](int t) -> ScriptInput {
         if (t < 300) return {INPUT_FORWARD, script_look(0.0f, -0.1f)};
         if (t < 450) return {static_cast<uint8_t>(INPUT_FORWARD | INPUT_JUMP), script_look(0.4f, 0.0f)};
         return {INPUT_LEFT, script_look(0.4f, 0.0f)};
     }},
    // Crouched under the roof, standing up where it ends, crouching again on a jump.
    {"overhang", {210.5f, SCRIPT_LAND_Y, 275.5f},
     [](int t) -> ScriptInput {
         if (t < 20) return {INPUT_CROUCH, script_look(0.0f, 0.0f)};
         if (t < 250) return {INPUT_FORWARD | INPUT_CROUCH, script_look(0.0f, 0.0f)};
         if (t < 330) return {INPUT_FORWARD, script_look(0.05f, 0.0f)}; // released under the roof: stays down
         if (t < 420) return {static_cast<uint8_t>(INPUT_BACKWARD | INPUT_JUMP), script_look(0.0f, 0.0f)};
         if (t < 450) return {static_cast<uint8_t>(INPUT_CROUCH | INPUT_JUMP), script_look(0.0f, 0.0f)};
         return {INPUT_SNEAK | INPUT_RIGHT, script_look(2.0f, 0.3f)};
     }},
    // Sprinting in a wide curve, past the stairs (not climbed while sprinting), with jumps.
    {"sprint", {230.5f, SCRIPT_LAND_Y, 250.5f},
     [](int t) -> ScriptInput {
         const uint8_t jump = (t / 90) % 3 == 2 ? INPUT_JUMP : 0;
         return {static_cast<uint8_t>(INPUT_FORWARD | INPUT_SPRINT | jump), script_look(0.004f * t, -0.05f)};
     }},
};
