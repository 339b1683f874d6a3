// Effects drawn by the world pass with the program's models: a shell casing
// ejected upward stands on end at first and lies level from half a second on,
// and a tracer shows as a streak along its flight.
#include "render_world_fixture.h"

#include "core/window.h"
#include "game/effects.h"

#include <algorithm>

namespace {

constexpr float HALF_PI = 1.5707964f;

// The box around every pixel that is not the sky.
struct Extent {
    int pixels = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

class EffectsPictureTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        if (HasFatalFailure()) return;
        kv6_init_models();
        install_map(nullptr); // nothing meshed: the sky alone
        // Looking along +z at height 30, high above the floor.
        place_camera(256.0f, 30.0f, 255.6f, 0.0f, HALF_PI);
    }

    Extent drawn() {
        render();
        const std::vector<unsigned char> rgba = read_all();
        const Rgb sky = fog_rgb();
        Extent e;
        for (int y = 0; y < settings.yres; y++)
            for (int x = 0; x < settings.xres; x++) {
                const unsigned char* p = &rgba[(static_cast<size_t>(y) * settings.xres + x) * 4];
                if (near_color({p[0], p[1], p[2]}, sky, 6)) continue;
                e.pixels++;
                e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
                e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
            }
        return e;
    }
};

TEST_F(EffectsPictureTest, CasingEjectedUpwardLiesLevelAfterHalfASecond) {
    struct Case {
        const char* why;
        float age;
        bool standing;
    } cases[] = {
        {"just ejected", 0.0f, true},
        {"half a second old", 0.5f, false},
        {"a second old", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        locked_list_init(particle_list, 16);
        casing_add(WEAPON_RIFLE, {256.0f, 30.0f, 256.0f}, {0, 0, 0}, {0.0f, 1.0f, 0.0f});
        particle_list.elements[0].created = window_time() - c.age;
        const Extent e = drawn();
        ASSERT_GT(e.pixels, 200) << "the casing is drawn";
        if (c.standing)
            EXPECT_GT(e.height(), 3 * e.width() / 2) << e.width() << " x " << e.height();
        else
            EXPECT_GT(e.width(), 3 * e.height() / 2) << e.width() << " x " << e.height();
        if (HasFailure()) save_png(std::string("effects_casing_") + std::to_string(static_cast<int>(c.age * 10)));
    }
}

TEST_F(EffectsPictureTest, TracerShowsAsAStreakAlongItsFlight) {
    Tracer t = {};
    t.start = t.pos = {256.0f, 30.0f, 258.0f};
    t.dir = {8.0f, 0.0f, 0.0f};
    t.weapon = WEAPON_RIFLE;
    t.created = window_time();
    locked_list_add(tracer_list, t);
    const Extent e = drawn();
    ASSERT_GT(e.pixels, 100);
    EXPECT_GT(e.width(), 4 * e.height()) << e.width() << " x " << e.height();
    float sx, sy;
    ASSERT_TRUE(project(t.pos, &sx, &sy));
    EXPECT_TRUE(sy >= e.y0 - 3 && sy <= e.y1 + 3) << "at the tracer's height on screen";
    if (HasFailure()) save_png("effects_tracer");
}

} // namespace
