#pragma once
// The two frames, shared by the client, the server and the rules both run (the
// client reaches this header through core/coords.h). The map frame has x, y
// horizontal and z down (z = 0 top layer, z = 63 bottom); the render frame is
// y-up. Map (x, y, z) is render (x, 63 - z, y); a map direction (x, y, z) is
// the render direction (x, -z, y).

constexpr int MAP_SIZE_X = 512;
constexpr int MAP_SIZE_Y = 512;
constexpr int MAP_SIZE_Z = 64;
constexpr int MAP_BOTTOM = MAP_SIZE_Z - 1;

// Map z of a render height h, and the render height of a map z.
constexpr int map_z_from_height(int h) { return MAP_BOTTOM - h; }
constexpr int height_from_map_z(int z) { return MAP_BOTTOM - z; }
constexpr float map_z_from_height(float h) { return static_cast<float>(MAP_BOTTOM) - h; }
constexpr float height_from_map_z(float z) { return static_cast<float>(MAP_BOTTOM) - z; }
constexpr double height_from_map_z(double z) { return static_cast<double>(MAP_BOTTOM) - z; }
// The render height of the top face of the map cell at z: where whatever stands
// on that block stands (one above height_from_map_z).
constexpr float top_height_from_map_z(float z) { return static_cast<float>(MAP_SIZE_Z) - z; }

// The cell of a coordinate, trunc toward zero as a plain cast would, but a
// coordinate beyond 2^30 or NaN (a bad packet's position) gives a cell far
// outside the map instead of an out-of-range conversion; the map's height
// arithmetic on it cannot overflow either.
constexpr int cell_from_coordinate(float v) {
    constexpr float FAR = 1073741824.0f;
    if (!(v > -FAR)) return -(1 << 30);
    if (!(v < FAR)) return 1 << 30;
    return static_cast<int>(v);
}

struct Vec3f {
    float x, y, z;
};

constexpr Vec3f map_to_render_point(Vec3f m) { return {m.x, static_cast<float>(MAP_BOTTOM) - m.z, m.y}; }
constexpr Vec3f render_to_map_point(Vec3f r) { return {r.x, r.z, static_cast<float>(MAP_BOTTOM) - r.y}; }
constexpr Vec3f map_to_render_dir(Vec3f m) { return {m.x, -m.z, m.y}; }
constexpr Vec3f render_to_map_dir(Vec3f r) { return {r.x, r.z, -r.y}; }
