// Players on screen with the program's own models: remote players in their
// team's colours where they stand, name tags in the free camera, the
// first-person view model (held back after a tool change, no gun while
// aiming), and the in-game overlay's preview figures and tool bar.
#include "render_world_fixture.h"

#include "core/window.h"
#include "game/effects.h"
#include "game/weapon.h"
#include "game/player.h"
#include "render/font.h"
#include "render/player_draw.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr float HALF_PI = 1.5707964f;

double test_clock = 1000.0;

std::string terminus_font() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/fonts/truetype/terminus", error))
        if (entry.path().extension() == ".ttf") return entry.path().string();
    return {};
}

bool reddish(const unsigned char* p) {
    return p[0] > 40 && p[0] > 3 * p[1] && p[0] > 3 * p[2];
}
bool bluish(const unsigned char* p) {
    return p[2] > 40 && p[2] > 3 * p[0] && p[2] > 3 * p[1];
}

class PlayerPictureTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        if (HasFatalFailure()) return;
        window_platform.time = [] { return test_clock; };
        gamestate.teams[0].red = 230, gamestate.teams[0].green = 20, gamestate.teams[0].blue = 20;
        gamestate.teams[1].red = 20, gamestate.teams[1].green = 20, gamestate.teams[1].blue = 230;
        kv6_init_models();
        install_map(nullptr); // the floor alone
        mesh_all();
    }
    // Standing on the floor (its top at render height 1) at map column (x, z),
    // facing -x, holding a rifle.
    static Player& stand(int id, int team, float x, float z) {
        Player& p = players[id];
        p = {};
        p.connected = 1;
        p.alive = 1;
        p.team = static_cast<int8_t>(team);
        p.position = p.smooth_pos = {x, 2.25f, z};
        p.look_dir = p.look_dir_drawn = {-1.0f, 0.0f, 0.0f};
        p.tool = TOOL_GUN;
        p.weapon = WEAPON_RIFLE;
        return p;
    }

    // Pixels matching `test` within `radius` of the screen point of p.
    int count_near(const std::vector<unsigned char>& rgba, Vec3f p, int radius, bool (*test)(const unsigned char*)) {
        float sx, sy;
        if (!project(p, &sx, &sy)) return 0;
        int n = 0;
        for (int y = static_cast<int>(sy) - radius; y <= static_cast<int>(sy) + radius; y++)
            for (int x = static_cast<int>(sx) - radius; x <= static_cast<int>(sx) + radius; x++) {
                if (x < 0 || y < 0 || x >= settings.xres || y >= settings.yres) continue;
                n += test(&rgba[(static_cast<size_t>(y) * settings.xres + x) * 4]);
            }
        return n;
    }

    // The local player in first person at (256, 40, 256), looking up into the
    // sky so that nothing but what it holds can show.
    Player& first_person_in_the_sky() {
        camera.mode = CAM_FIRST_PERSON;
        camera.position = {256.0f, 40.0f, 256.0f};
        camera.yaw = 0.0f;
        camera.pitch = 1.0f;
        Player& local = stand(0, TEAM_A, 256.0f, 256.0f);
        local.position = local.smooth_pos = {256.0f, 38.9f, 256.0f};
        local.look_dir = local.look_dir_drawn = camera_direction();
        local_player.viewmodel_y = local.smooth_pos.y;
        return local;
    }

    int not_sky(const std::vector<unsigned char>& rgba, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
        return count_not(rgba, fog_rgb(), 3, x0, y0, x1, y1);
    }

};

TEST_F(PlayerPictureTest, RemotePlayersShowTheirTeamColoursWhereTheyStand) {
    // Looking along +x from 5 blocks away: team A to the left, team B to the right.
    stand(1, TEAM_A, 250.5f, 259.0f);
    stand(2, TEAM_B, 250.5f, 261.5f);
    for (int points : {0, 1}) {
        SCOPED_TRACE(points ? "points" : "faces");
        settings.voxlap_models = points;
        camera.mode = CAM_FIRST_PERSON; // no name tags
        camera.position = {245.5f, 3.2f, 260.25f};
        camera.yaw = HALF_PI;
        camera.pitch = HALF_PI;
        render();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        save_png(points ? "render_players_points" : "render_players_faces");
        const std::vector<unsigned char> rgba = read_all();
        // The shirts are team-coloured: around each chest only its own colour.
        const Vec3f chest_a = {250.5f, 2.6f, 259.0f}, chest_b = {250.5f, 2.6f, 261.5f};
        EXPECT_GT(count_near(rgba, chest_a, 15, reddish), 150);
        EXPECT_EQ(count_near(rgba, chest_a, 15, bluish), 0);
        EXPECT_GT(count_near(rgba, chest_b, 15, bluish), 150);
        EXPECT_EQ(count_near(rgba, chest_b, 15, reddish), 0);
        // Between their heads and above them, the sky.
        float sx, sy;
        ASSERT_TRUE(project({250.5f, 3.6f, 260.25f}, &sx, &sy));
        EXPECT_TRUE(near_color(pixel(static_cast<int>(sx), static_cast<int>(sy)), fog_rgb(), 3));
        ASSERT_TRUE(project({250.5f, 4.2f, 259.0f}, &sx, &sy));
        EXPECT_TRUE(near_color(pixel(static_cast<int>(sx), static_cast<int>(sy)), fog_rgb(), 3));
        kv6_release_all();
    }
    // A spectator or a slot out of the game is not drawn.
    players[1].team = TEAM_SPECTATOR;
    players[2].connected = 0;
    render();
    const std::vector<unsigned char> rgba = read_all();
    EXPECT_EQ(count_near(rgba, {250.5f, 2.6f, 259.0f}, 15, reddish), 0);
    EXPECT_EQ(count_near(rgba, {250.5f, 2.6f, 261.5f}, 15, bluish), 0);
}

TEST_F(PlayerPictureTest, NameTagsFloatAboveHeadsInTheFreeCameraOnly) {
    const std::string font = terminus_font();
    ASSERT_FALSE(font.empty()) << "fonts-terminus is not installed";
    font_init_files(font.c_str(), font.c_str());
    Player& p = stand(1, TEAM_A, 250.5f, 260.0f);
    std::strcpy(p.name, "Alpha");
    // The tag's text hangs from 2.35 above the body's base, 0.7 high.
    const Vec3f tag = {250.5f, 2.25f + 2.35f - 0.35f, 260.0f};
    struct Case {
        const char* name;
        int mode;
        bool shown;
    };
    for (const Case& c : {Case{"free camera", CAM_FREE, true}, Case{"first person", CAM_FIRST_PERSON, false}}) {
        SCOPED_TRACE(c.name);
        camera.mode = c.mode;
        camera.follow_attached = false;
        camera.position = {245.5f, 3.6f, 260.0f};
        camera.yaw = HALF_PI;
        camera.pitch = HALF_PI;
        render();
        const std::vector<unsigned char> rgba = read_all();
        const int red = count_near(rgba, tag, 40, reddish);
        if (c.shown)
            EXPECT_GT(red, 60);
        else
            EXPECT_EQ(red, 0);
    }
    font_cache_flush();
}

TEST_F(PlayerPictureTest, ViewModelShowsInFirstPersonExceptJustAfterAToolChangeOrWhileAimingTheGun) {
    struct Case {
        const char* name;
        uint8_t tool;
        uint8_t buttons;
        float since_change;
        bool shown;
    };
    const Case cases[] = {
        {"rifle", TOOL_GUN, 0, 5.0f, true},
        {"just changed", TOOL_GUN, 0, 0.1f, false},
        {"almost ready", TOOL_SPADE, 0, 0.29f, false},
        {"ready again", TOOL_GUN, 0, 0.31f, true},
        {"aiming the rifle", TOOL_GUN, BUTTON_SECONDARY, 5.0f, false},
        {"spade with the secondary button", TOOL_SPADE, BUTTON_SECONDARY, 5.0f, true},
        {"block", TOOL_BLOCK, 0, 5.0f, true},
        {"grenade", TOOL_GRENADE, 0, 5.0f, true},
    };
    screen_.render_localplayer = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player& local = first_person_in_the_sky();
        local.tool = c.tool;
        local.buttons = c.buttons;
        local.tool_change_time = static_cast<float>(test_clock) - c.since_change;
        local.color[0] = 200;
        play_frame();
        if (&c == &cases[0]) save_png("render_view_model");
        const std::vector<unsigned char> rgba = read_all();
        const int drawn = not_sky(rgba);
        if (c.shown) {
            // In the lower right, where the hand is.
            EXPECT_GT(drawn, 400);
            EXPECT_GT(not_sky(rgba, settings.xres / 2, 0, settings.xres, settings.yres / 2), drawn * 8 / 10);
        } else {
            EXPECT_EQ(drawn, 0);
        }
        // Held back, the tool counts as just used and cannot aim.
        if (c.since_change < 0.3f) {
            EXPECT_FLOAT_EQ(local.tool_use_time, static_cast<float>(test_clock));
            EXPECT_EQ(local.buttons & BUTTON_SECONDARY, 0);
        }
    }
    // Without the screen's flag nothing is drawn.
    screen_.render_localplayer = 0;
    first_person_in_the_sky();
    play_frame();
    EXPECT_EQ(not_sky(read_all()), 0);
}

TEST_F(PlayerPictureTest, OverlayShowsTheTeamFiguresTheGunsAndTheToolBar) {
    first_person_in_the_sky();
    static int selection = 0;
    screen_.render_3d = [] { player_draw_overlay(selection); };
    const int w = settings.xres, h = settings.yres;

    // The team choice: team A's figure on the left, team B's on the right.
    selection = 1;
    play_frame();
    save_png("render_overlay_teams");
    std::vector<unsigned char> rgba = read_all();
    auto count_in = [&](int x0, int x1, bool (*test)(const unsigned char*)) {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = x0; x < x1; x++) n += test(&rgba[(static_cast<size_t>(y) * w + x) * 4]);
        return n;
    };
    EXPECT_GT(count_in(0, w / 2, reddish), 500);
    EXPECT_EQ(count_in(0, w / 2, bluish), 0);
    EXPECT_GT(count_in(w / 2, w, bluish), 500);
    EXPECT_EQ(count_in(w / 2, w, reddish), 0);

    // The weapon choice: three guns side by side, none in team colours.
    selection = 2;
    play_frame();
    rgba = read_all();
    for (int i = 0; i < 3; i++) EXPECT_GT(not_sky(rgba, w * i / 3, 0, w * (i + 1) / 3, h), 300) << "gun " << i;
    EXPECT_EQ(count_in(0, w, reddish) + count_in(0, w, bluish), 0);

    // The tool bar: a slot for every tool the player has, aiming ends.
    selection = 0;
    Player& local = players[0];
    local.toolbar_visible = 1;
    local.toolbar_time = static_cast<float>(test_clock); // just shown: the bar stays up for 0.5 s
    local.tool = TOOL_GUN;
    local.buttons = BUTTON_SECONDARY;
    local.tool_change_time = static_cast<float>(test_clock) - 5.0f;
    local_player.blocks = 0;
    local_player.ammo = 10;
    local_player.ammo_spare = 0;
    local_player.grenades = 3;
    screen_.render_localplayer = 0;
    play_frame();
    save_png("render_overlay_toolbar");
    rgba = read_all();
    EXPECT_EQ(local.buttons & BUTTON_SECONDARY, 0);
    // Slots at x -2.25, -0.75, 0.75, 2.25 six blocks ahead: columns 239, 346, 454, 561.
    const int slot_x[4] = {239, 346, 454, 561};
    const bool shown[4] = {true, false, true, true};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(not_sky(rgba, slot_x[i] - 40, 0, slot_x[i] + 40, h / 2) > 100, shown[i]) << "slot " << i;
    local.toolbar_visible = 0;
    play_frame();
    EXPECT_EQ(not_sky(read_all()), 0);
}

} // namespace

namespace {

// A shot's casing starts at the muzzle of the gun as drawn and its tracer a
// quarter of its velocity ahead of the eye. The local player's casing comes
// from the view model of the frame before the shot; a remote player's from
// its body drawn in the frame of the shot. Both players move between the two
// frames, so a muzzle taken from the wrong frame shows.
TEST_F(PlayerPictureTest, CasingsAndTracersStartWhereTheGunsAreDrawn) {
    screen_.render_localplayer = 1;
    const float now = static_cast<float>(test_clock);
    camera.mode = CAM_FIRST_PERSON;
    camera.yaw = -HALF_PI;
    camera.pitch = HALF_PI;
    Player& local = stand(0, TEAM_A, 256.0f, 256.0f);
    local.look_dir = local.look_dir_drawn = camera_direction();
    local.tool_change_time = local.tool_use_time = now - 5.0f;
    camera.position = player_eye(local);
    local_player.viewmodel_y = local.smooth_pos.y;
    local_player.ammo = 10;
    local_player.ammo_spare = 50;
    local_player.last_shot = now;
    Player& remote = stand(1, TEAM_B, 246.0f, 258.0f);
    remote.look_dir = remote.look_dir_drawn = {1.0f, 0.0f, 0.0f};
    remote.buttons = BUTTON_PRIMARY;
    remote.mag_ammo = 5;
    remote.shot_time = now; // not before the second frame
    play_frame();
    ASSERT_EQ(particle_list.count, 0u);

    test_clock += 1.0;
    local.position = local.smooth_pos = {256.0f, 2.25f, 256.5f};
    camera.position = player_eye(local);
    local_player.viewmodel_y = local.smooth_pos.y;
    local.buttons = BUTTON_PRIMARY;
    remote.position = remote.smooth_pos = {245.0f, 2.25f, 259.0f};
    play_frame();

    std::vector<Particle> casings;
    for (unsigned i = 0; i < particle_list.count; i++)
        if (particle_list.elements[i].kind != PARTICLE_CUBE) casings.push_back(particle_list.elements[i]);
    ASSERT_EQ(casings.size(), 2u);
    ASSERT_EQ(tracer_list.count, 2u);
    struct Expected {
        const char* what;
        Vec3f at;
    };
    // The local casing where the hand was a frame before (the body stood 0.5
    // back along z), the remote one at the hand where the body is now; both
    // tracers ahead of the eyes of the frame of the shot.
    const Expected expected[4] = {
        {"local casing", {255.8f, 3.15f, 255.76f}},
        {"remote casing", {245.7f, 2.9f, 259.24f}},
        {"local tracer", {253.98651f, 3.3352289f, 256.50253f}},
        {"remote tracer", {246.98691f, 3.3518295f, 258.98355f}},
    };
    const Vec3f got[4] = {casings[0].pos, casings[1].pos, tracer_list.elements[0].start, tracer_list.elements[1].start};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(expected[i].what);
        EXPECT_NEAR(got[i].x, expected[i].at.x, 1e-4f);
        EXPECT_NEAR(got[i].y, expected[i].at.y, 1e-4f);
        EXPECT_NEAR(got[i].z, expected[i].at.z, 1e-4f);
    }
    // Thrown out sideways from the gun: the local one to -z, the remote one to +z.
    EXPECT_FLOAT_EQ(casings[0].vel.z, -3.5f);
    EXPECT_FLOAT_EQ(casings[1].vel.z, 3.5f);
}

} // namespace
