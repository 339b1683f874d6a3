// Leaving out the face directions that look away from the camera must not
// change the picture: the same terrain from several views, meshed in the
// meshers' own order and drawn whole, and meshed in direction groups drawn
// whole and drawn without the groups facing away, on both GL paths. Two views
// stand in a closed room inside one chunk, where every direction faces the
// eye, so any group wrongly left out of the eye's own chunk shows.
#include "render_world_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct View {
    const char* name;
    float x, y, z, yaw, pitch;
};

// Across the map from high up; in a valley looking up at slopes; beside the
// map's edge looking across the wrap-around; straight down from above.
const View VIEWS[] = {
    {"across", 40.0f, 90.0f, 40.0f, 0.785f, 1.85f},
    {"low", 300.0f, 33.0f, 200.0f, 2.2f, 1.4f},
    {"edge", 3.0f, 50.0f, 500.0f, 3.9f, 1.9f},
    {"down", 256.0f, 120.0f, 256.0f, 0.3f, 3.1f},
    {"room +x +z", 331.5f, 30.0f, 324.5f, 0.785f, 1.57f},
    {"room -x -z", 331.5f, 30.0f, 324.5f, 3.93f, 1.57f},
};

// The room of the two room views: walls at map x and y 321 and 334, ceiling
// at map z 30, floor at 37, in chunk (20, 20); the eye sits off its centre.
constexpr int ROOM_LOW = 321, ROOM_HIGH = 334, ROOM_CEILING = 30, ROOM_FLOOR = 37;

using Picture = std::vector<unsigned char>;

struct Comparison {
    int differing = 0; // pixels with any channel changed
    int largest = 0;   // largest change of one channel
};

Comparison compare(const Picture& a, const Picture& b) {
    Comparison c;
    for (size_t p = 0; p < a.size(); p += 4) {
        int change = 0;
        for (int k = 0; k < 3; k++) change = std::max(change, std::abs(a[p + k] - b[p + k]));
        c.differing += change > 0;
        c.largest = std::max(c.largest, change);
    }
    return c;
}

class DirectionGroupsTest : public WorldTest {
protected:
    void TearDown() override {
        chunk_direction_groups = true;
        chunk_skip_facing_away = true;
        WorldTest::TearDown();
    }

    void build_room() {
        for (int z = ROOM_CEILING; z <= ROOM_FLOOR; z++) {
            for (int y = ROOM_LOW; y <= ROOM_HIGH; y++) {
                for (int x = ROOM_LOW; x <= ROOM_HIGH; x++) {
                    const bool wall = x == ROOM_LOW || x == ROOM_HIGH || y == ROOM_LOW || y == ROOM_HIGH ||
                                      z == ROOM_CEILING || z == ROOM_FLOOR;
                    if (wall) {
                        set_block(x, y, z, static_cast<uint8_t>(x * 37), static_cast<uint8_t>(y * 53),
                                  static_cast<uint8_t>(z * 71));
                    } else {
                        std::unique_lock<std::shared_mutex> guard(map_lock);
                        blockmap_remove(&block_map, x, y, z);
                    }
                }
            }
        }
    }

    void remesh(bool groups) {
        chunk_direction_groups = groups;
        chunk_init(4); // fresh chunk records: every mesh is made in this mode
        mesh_all();
    }

    // One picture per view; `skipped` adds up the quads left out.
    std::vector<Picture> pictures(bool skip, long* skipped) {
        chunk_skip_facing_away = skip;
        std::vector<Picture> out;
        *skipped = 0;
        for (const View& v : VIEWS) {
            place_camera(v.x, v.y, v.z, v.yaw, v.pitch);
            render();
            *skipped += chunk_draw_stats.quads_skipped;
            out.push_back(read_all());
        }
        return out;
    }
};

TEST_F(DirectionGroupsTest, FramesWithGroupsEqualFramesWithout) {
    install_map("terrain", 5);
    build_room();
    struct Mode {
        int display_lists, greedy, occlusion;
    };
    for (const Mode& mode : {Mode{0, 0, 0}, Mode{0, 0, 1}, Mode{0, 1, 0}, Mode{1, 0, 0}, Mode{1, 0, 1}, Mode{1, 1, 0}}) {
        settings.force_displaylist = mode.display_lists;
        settings.greedy_meshing = mode.greedy;
        settings.ambient_occlusion = mode.occlusion;
        displaylist_choose_path(2, settings.force_displaylist);
        const std::string label = std::string(mode.display_lists ? "display lists" : "buffers") +
                                  (mode.greedy ? ", greedy" : ", per-block") + (mode.occlusion ? ", occlusion" : "");
        long skipped = 0;
        remesh(false);
        const auto before = pictures(true, &skipped);
        EXPECT_EQ(skipped, 0) << label;
        remesh(true);
        const auto whole = pictures(false, &skipped);
        EXPECT_EQ(skipped, 0) << label;
        const auto grouped = pictures(true, &skipped);
        EXPECT_GT(skipped, 0) << label;
        for (size_t i = 0; i < std::size(VIEWS); i++) {
            const std::string where = label + ", view " + VIEWS[i].name;
            const Comparison skip = compare(grouped[i], whole[i]);
            const Comparison order = compare(grouped[i], before[i]);
            if (mode.occlusion && !mode.display_lists) {
                // Mesa's software rasterizer interpolates a triangle's vertex
                // colours a few levels differently depending on the draw call
                // it arrives in (which of its clipping paths the call takes),
                // so smooth shading from buffers is only nearly the same once
                // quads move between calls. A face left out that should have
                // been drawn would change its pixels by far more.
                for (const Comparison* c : {&skip, &order}) {
                    EXPECT_LE(c->largest, 12) << where;
                    EXPECT_LT(c->differing, settings.xres * settings.yres / 200) << where;
                }
            } else {
                EXPECT_EQ(skip.differing, 0) << where << " (largest change " << skip.largest << ")";
                EXPECT_EQ(order.differing, 0) << where << " (largest change " << order.largest << ")";
            }
            EXPECT_GT(count_not(grouped[i], fog_rgb(), 8), settings.xres * settings.yres / 10) << where;
        }
    }
}

} // namespace
