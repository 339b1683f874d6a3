#pragma once
// How the rules see a block map: one question, whether a map-frame cell is
// solid. Each side plugs in its own map (the client its shared map, the server
// its own). The rules ask only about cells inside the 512 x 512 x 64 map
// (x, y in 0..511, z in 0..63) and decide everything outside it themselves,
// each as it defines. They take no lock: a caller whose map another thread
// edits holds that map's read lock around the rule's call.

struct SimMap {
    bool (*is_solid)(const void* map, int x, int y, int z);
    const void* map;
};

inline bool sim_map_solid(const SimMap& m, int x, int y, int z) { return m.is_solid(m.map, x, y, z); }

// A SimMap over any map type with a solid test of the form
// bool solid(const M*, int x, int y, int z), for example
// sim_map_of<blockmap_is_solid>(&blocks). The map must outlive the view.
template <auto Solid, class M>
SimMap sim_map_of(const M* map) {
    return {[](const void* m, int x, int y, int z) -> bool { return Solid(static_cast<const M*>(m), x, y, z); }, map};
}
