// The in-game HUD read as a newcomer reads it, at 800 x 600 and 1280 x 1024
// with the shipped config.ini: the team screen's scores and names clear of
// the logo; the weapon prompt naming the three guns and covering none of
// them, in the overview and in a game, where neither prompt covers health or
// ammunition; "Playing for" clear of the minimap; the chat over the big map;
// the kill feed and chat in contrast with sky and grass alike; who killed the
// player on the death camera; the hit marker and its sound after a hit.

#include "core/chat.h"
#include "core/keys.h"
#include "game/player.h"
#include "game/weapon.h"
#include "joined_game.h"
#include "render/font.h"
#include "sound/sound.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using app_test::Picture;

// WCAG's relative luminance of an sRGB pixel, and the contrast ratio of two.
double luminance(const unsigned char* c) {
    auto lin = [](unsigned char v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

struct Mask {
    unsigned width = 0, height = 0;
    std::vector<char> on;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < static_cast<int>(width) && y < static_cast<int>(height) &&
               on[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    }
};

class HudLayout : public JoinedGame, public ::testing::WithParamInterface<std::pair<int, int>> {
  protected:
    std::string config() override {
        std::string c = app_test::with_value(shipped_config(), "xres", std::to_string(GetParam().first));
        return app_test::with_value(c, "yres", std::to_string(GetParam().second));
    }
    bool joins() override { return false; }

    float W() const { return static_cast<float>(settings.xres); }
    float H() const { return static_cast<float>(settings.yres); }
    float sy() const { return H() / 600.0f; }
    std::string size_name() const { return std::to_string(GetParam().first) + "x" + std::to_string(GetParam().second); }
    void keep_as(const Picture& p, const std::string& what) {
        keep(p, ("hud-" + what + "-" + size_name() + ".png").c_str());
    }

    // Pixels of the prompts' red, of the window rectangle [x0, x1) x [top, bottom) (rows from the top).
    static bool is_red(const unsigned char* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }
    static int count_red(const Picture& p, float x0, float x1, float top, float bottom) {
        int n = 0;
        for (int y = std::max(0, int(top)); y < std::min(int(p.height), int(bottom)); y++)
            for (int x = std::max(0, int(x0)); x < std::min(int(p.width), int(x1)); x++)
                n += is_red(p.at(unsigned(x), unsigned(y)));
        return n;
    }
    // The leftmost and rightmost red pixel of a band.
    static bool red_extent(const Picture& p, float x0, float x1, float top, float bottom, int* left, int* right) {
        *left = 1 << 30;
        *right = -1;
        for (int y = std::max(0, int(top)); y < std::min(int(p.height), int(bottom)); y++)
            for (int x = std::max(0, int(x0)); x < std::min(int(p.width), int(x1)); x++)
                if (is_red(p.at(unsigned(x), unsigned(y)))) {
                    *left = std::min(*left, x);
                    *right = std::max(*right, x);
                }
        return *right >= 0;
    }

    // What the selection screen's models cover over a whole turn (they turn
    // once in 4 s): every pixel that differs from the view without them, the
    // HUD hidden throughout, grown by two pixels.
    Mask models_mask(int selection) {
        tap(GLFW_KEY_F6);
        EXPECT_TRUE(key_state[ACTION_HIDE_HUD]);
        // Without the models, nor the view model (a spectator has none).
        const int8_t team = players[LOCAL_ID].team;
        gamestate.selection_screen = 0;
        players[LOCAL_ID].team = TEAM_SPECTATOR;
        const Picture base = screenshot();
        players[LOCAL_ID].team = team;
        gamestate.selection_screen = selection;
        Mask m{base.width, base.height, std::vector<char>(size_t(base.width) * base.height, 0)};
        for (const double end = window_time_precise() + 4.2; window_time_precise() < end;) {
            const Picture p = screenshot();
            for (unsigned y = 0; y < p.height; y++)
                for (unsigned x = 0; x < p.width; x++) {
                    const unsigned char *a = p.at(x, y), *b = base.at(x, y);
                    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60)
                        for (int dy = -2; dy <= 2; dy++)
                            for (int dx = -2; dx <= 2; dx++) {
                                const int gx = int(x) + dx, gy = int(y) + dy;
                                if (gx >= 0 && gy >= 0 && gx < int(p.width) && gy < int(p.height))
                                    m.on[size_t(gy) * p.width + size_t(gx)] = 1;
                            }
                }
        }
        tap(GLFW_KEY_F6);
        return m;
    }
    // Red prompt pixels lying on the models.
    static int red_on(const Picture& p, const Mask& m) {
        int n = 0;
        for (unsigned y = 0; y < p.height; y++)
            for (unsigned x = 0; x < p.width; x++) n += m.at(int(x), int(y)) && is_red(p.at(x, y));
        return n;
    }

    // The weapon prompt: "Press 1: Rifle" centred under the first gun and so
    // on, each as wide as its text.
    void expect_weapon_names(const Picture& p, float top) {
        const char* const names[3] = {"Press 1: Rifle", "Press 2: SMG", "Press 3: Shotgun"};
        font_type = FONT_FIXEDSYS;
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(names[k]);
            const float centre = float(k + 1) * W() / 4;
            int left, right;
            ASSERT_TRUE(red_extent(p, centre - W() / 8, centre + W() / 8, top, top + 18 * sy(), &left, &right));
            const float width = font_text_width(names[k], 18 * sy());
            // A glyph's bearings make the ink a few pixels wider than the advance.
            EXPECT_NEAR(float(right - left + 1), width, 4.0f + 5 * sy());
            EXPECT_NEAR((float(left) + float(right)) / 2, centre, 3.0f + sy());
        }
    }

    // A screenshot that starts with the world only: no HUD text from earlier tests.
    void clear_lines() {
        for (int i = 0; i < 9; i++) {
            chat_history[CHAT_MESSAGES][i] = ChatLine{};
            chat_history[CHAT_EVENTS][i] = ChatLine{};
        }
    }

    // The contrast of each of the first `lines` lines of a history, drawn from
    // x = 11 sy with lines 10 sy apart from `first_top` (rows from the top):
    // the strokes (the twentieth of each line's box farthest in luminance
    // from its median) against its median, which is what lies behind.
    std::vector<double> line_contrasts(const Picture& p, float first_top, float step, int lines) {
        std::vector<double> out;
        for (int i = 0; i < lines; i++) {
            const int top = int(first_top + step * float(i) + 1), bottom = int(first_top + step * float(i) + 10 * sy());
            const int x0 = int(11 * sy()), x1 = int(11 * sy() + 140 * sy());
            std::vector<double> l;
            for (int y = top; y < bottom; y++)
                for (int x = x0; x < x1; x++) l.push_back(luminance(p.at(unsigned(x), unsigned(y))));
            std::vector<double> sorted = l;
            std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
            const double behind = sorted[sorted.size() / 2];
            std::sort(l.begin(), l.end(),
                      [behind](double a, double b) { return std::fabs(a - behind) > std::fabs(b - behind); });
            double strokes = 0;
            const size_t n = l.size() / 20;
            for (size_t k = 0; k < n; k++) strokes += l[k];
            out.push_back(contrast(strokes / double(n), behind));
        }
        return out;
    }
};

} // namespace

TEST_P(HudLayout, TheTeamScreensScoresAndNamesKeepClearOfTheLogo) {
    clear_lines();
    frames(3);
    const Picture p = screenshot();
    keep_as(p, "team-screen");
    // The logo: 240 sy wide, 180 sy high, from 599 sy up, centred.
    const float logo_x = (W() - 240 * sy()) / 2, logo_top = H() - 599 * sy();
    // Scores and names stand in the rows from 509 sy to 430 sy; the teams'
    // colours are (200, 0, 0) and (0, 160, 0).
    const float band_top = H() - 510 * sy(), band_bottom = H() - 430 * sy();
    auto count = [&](int r, int g, int b, float x0, float x1) {
        return count_in(p, r, g, b, x0, x1, band_top, band_bottom, 30);
    };
    EXPECT_GT(count(200, 0, 0, 0, logo_x), 300) << "team A's score and name";
    EXPECT_GT(count(0, 160, 0, logo_x + 240 * sy(), W()), 300) << "team B's score and name";
    EXPECT_EQ(count(200, 0, 0, logo_x, logo_x + 240 * sy()), 0) << "on the logo";
    EXPECT_EQ(count(0, 160, 0, logo_x, logo_x + 240 * sy()), 0) << "on the logo";
    EXPECT_LT(logo_top, band_top) << "the band is the logo's";
}

TEST_P(HudLayout, TheWeaponPromptNamesTheGunsAndCoversNoneOfThemBeforeAndInTheGame) {
    clear_lines();
    tap(GLFW_KEY_1);
    ASSERT_EQ(gamestate.selection_screen, 2);
    const Mask overview_guns = models_mask(2);
    Picture p = screenshot();
    keep_as(p, "weapon-screen");
    EXPECT_EQ(red_on(p, overview_guns), 0) << "a prompt on a gun";
    expect_weapon_names(p, H() - 266 * sy());

    // In the game the weapon choice again, with health and ammunition shown
    // (the bottom 60 sy of the window; the health icon is red too).
    gamestate.selection_screen = 1; // back to the team choice, to join
    ASSERT_NO_FATAL_FAILURE(join());
    clear_lines();
    const int status_red = count_red(screenshot(), 0, W(), H() - 60 * sy(), H());
    tap(GLFW_KEY_PERIOD);
    ASSERT_EQ(gamestate.selection_screen, 2);
    const Mask game_guns = models_mask(2);
    p = screenshot();
    keep_as(p, "weapon-overlay");
    EXPECT_EQ(red_on(p, game_guns), 0) << "a prompt on a gun";
    expect_weapon_names(p, H() - 266 * sy());
    EXPECT_EQ(count_red(p, 0, W(), H() - 60 * sy(), H()), status_red) << "a prompt on health or ammunition";
    EXPECT_GT(count_in(p, 255, 255, 0, W() / 2, W(), H() - 53 * sy(), H(), 40), 200) << "the ammunition is there";

    // The team choice in the game keeps off them too.
    tap(GLFW_KEY_ESCAPE);
    tap(GLFW_KEY_COMMA);
    ASSERT_EQ(gamestate.selection_screen, 1);
    p = screenshot();
    keep_as(p, "team-overlay");
    EXPECT_GT(count_red(p, 0, W(), 0, H()), 200 + status_red) << "its prompts";
    EXPECT_EQ(count_red(p, 0, W(), H() - 60 * sy(), H()), status_red) << "a prompt on health or ammunition";
}

TEST_P(HudLayout, PlayingForLeavesTheMinimapAndTheBigMapLeavesTheChatLines) {
    ASSERT_NO_FATAL_FAILURE(join());
    clear_lines();
    tap(GLFW_KEY_ESCAPE);
    ASSERT_TRUE(exit_confirm);
    Picture p = screenshot();
    keep_as(p, "exit-prompt");
    // The minimap's square, frame included.
    EXPECT_EQ(count_red(p, W() - 145 * sy(), W() - 13 * sy(), H() - 587 * sy(), H() - 455 * sy()), 0);
    EXPECT_GT(count_red(p, W() / 4, 3 * W() / 4, H() - (0.5f * H() + 90 * sy()), H() - (0.5f * H() + 63 * sy())), 100)
        << "\"Playing for\" above the question";
    tap(GLFW_KEY_N);

    for (int i = 0; i < 3; i++) chat_add(CHAT_MESSAGES, 0xFFFFFF, "Bot Birch (Azure): over the river");
    const float top = H() - 0.15f * H(), bottom = top + 30 * sy();
    auto white_text = [&](const Picture& shot) {
        int n = 0;
        for (int y = int(top); y < int(bottom); y++)
            for (int x = int(11 * sy()); x < int(160 * sy()); x++) {
                const unsigned char* c = shot.at(unsigned(x), unsigned(y));
                n += c[0] > 170 && c[1] > 170 && c[2] > 170;
            }
        return n;
    };
    const int before = white_text(screenshot());
    tap(GLFW_KEY_M);
    ASSERT_TRUE(key_state[ACTION_VIEW_MAP]);
    p = screenshot();
    keep_as(p, "big-map");
    const int over_map = white_text(p);
    EXPECT_GT(before, 50);
    // Under the map there would be none (its grass and grid are not that
    // white); over it the box behind them is darker at the strokes' edges.
    EXPECT_GE(over_map, before / 2) << "the chat lines over the map";
    tap(GLFW_KEY_M);
}

// Team colours as a server sends them and the local player's red, on the
// bright sky and on the grass.
TEST_P(HudLayout, TheKillFeedAndChatStandOutFromSkyAndGrass) {
    ASSERT_NO_FATAL_FAILURE(join());
    clear_lines();
    const uint32_t colours[] = {gamestate_team_color_packed(0), gamestate_team_color_packed(1), 0xFF, 0xFFFFFF};
    for (uint32_t c : colours) {
        chat_add(CHAT_EVENTS, c, "Bot Amber killed Bot Kestrel (Rifle)");
        chat_add(CHAT_MESSAGES, c, "Bot Birch (Azure): cover me by the river");
    }
    for (const auto& [pitch, where] : {std::pair{0.3f, "sky"}, std::pair{2.9f, "grass"}}) {
        SCOPED_TRACE(where);
        camera.pitch = pitch;
        frames(10);
        const Picture p = screenshot();
        keep_as(p, std::string("kill-feed-") + where);
        // Kill feed lines from H - 22 sy down, chat lines from 0.15 H up (newest first).
        const std::vector<double> feed = line_contrasts(p, H() - (H() - 22 * sy()), 10 * sy(), 4);
        const std::vector<double> chat = line_contrasts(p, H() - 0.15f * H(), 10 * sy(), 4);
        for (size_t i = 0; i < feed.size(); i++) EXPECT_GE(feed[i], 3.0) << "kill feed line " << i;
        for (size_t i = 0; i < chat.size(); i++) EXPECT_GE(chat[i], 3.0) << "chat line " << i;
    }
}

TEST_P(HudLayout, TheDeathCameraSaysWhoKilledThePlayerAndWithWhat) {
    ASSERT_NO_FATAL_FAILURE(join());
    clear_lines();
    constexpr uint8_t KILLER = 7;
    server.send(PacketCreatePlayer{KILLER, WEAPON_RIFLE, TEAM_B, 280, 256, 45, "Bot Amber"});
    ASSERT_TRUE(frames_until([] { return players[KILLER].connected; }));
    server.send(PacketKillAction{LOCAL_ID, KILLER, KILL_HEADSHOT, 5});
    ASSERT_TRUE(frames_until([] { return !players[LOCAL_ID].alive; }));
    frames(5);
    const std::string line = "Killed by Bot Amber (Rifle, headshot)";
    EXPECT_EQ(std::string(gamestate.death_line), line);
    const Picture p = screenshot();
    keep_as(p, "death-camera");
    // White, centred, 18 sy high, 0.72 H up; as wide as its text.
    const float top = H() - 0.72f * H();
    int left = 1 << 30, right = -1;
    for (int y = int(top); y < int(top + 18 * sy()); y++)
        for (int x = 0; x < int(W()); x++) {
            const unsigned char* c = p.at(unsigned(x), unsigned(y));
            if (c[0] > 240 && c[1] > 240 && c[2] > 240) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    font_type = FONT_FIXEDSYS;
    EXPECT_NEAR(float(right - left + 1), font_text_width(line.c_str(), 18 * sy()), 4.0f + 5 * sy());
    EXPECT_NEAR((float(left) + float(right)) / 2, W() / 2, 3.0f + sy());

    // Back in the game, it is gone.
    server.send(PacketCreatePlayer{LOCAL_ID, WEAPON_SMG, TEAM_A, 256, 256, 45, settings.name});
    ASSERT_TRUE(frames_until([] { return players[LOCAL_ID].alive && camera.mode == CAM_FIRST_PERSON; }));
    EXPECT_LT(count_in(screenshot(), 255, 255, 255, W() / 4, 3 * W() / 4, top, top + 18 * sy(), 20), 20);
}

namespace {
int hit_marks_heard = 0;
void count_hit_marks(const SoundSample* sample, int route, int) {
    if (sample == &sound_hitmark && route == PLAYER_SOUND_LOCAL) hit_marks_heard++;
}
} // namespace

TEST_P(HudLayout, AHitOnAnEnemyShowsAShortMarkAtTheCrosshairWithItsSound) {
    ASSERT_NO_FATAL_FAILURE(join());
    clear_lines();
    constexpr uint8_t ENEMY = 7;
    // Six blocks straight ahead, on the same ground.
    server.send(PacketCreatePlayer{ENEMY, WEAPON_RIFLE, TEAM_B, 262, 256, 45, "target"});
    ASSERT_TRUE(frames_until([] { return players[ENEMY].connected; }));
    frames_for(1.0); // it lands; the gun is raised
    const Player& target = players[ENEMY];
    const Vec3f eye = camera.position;
    const float dx = target.smooth_pos.x - eye.x, dy = target.smooth_pos.y + 0.4f - eye.y,
                dz = target.smooth_pos.z - eye.z;
    camera.yaw = std::atan2(dx, dz);
    if (camera.yaw < 0) camera.yaw += 6.2831853f;
    camera.pitch = std::acos(dy / std::sqrt(dx * dx + dy * dy + dz * dz));
    frames_for(0.5);
    // Where the marker's four strokes go: about 9 pixels out on the diagonals.
    const float cx = W() / 2, cy = H() / 2;
    auto marks = [&](const Picture& p) {
        int corners = 0;
        for (int sx : {-1, 1})
            for (int sy_ : {-1, 1}) {
                const float x = cx + float(sx) * 6.7f, y = cy + float(sy_) * 6.7f;
                corners += count_in(p, 255, 255, 255, x - 3, x + 3, y - 3, y + 3, 30) > 2;
            }
        return corners;
    };
    ASSERT_EQ(marks(screenshot()), 0) << "no marker before a hit";

    player_sound_observer = count_hit_marks;
    hit_marks_heard = 0;
    server.clear_received();
    window_on_mouse_button(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frame();
    window_on_mouse_button(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    const Picture marked = screenshot();
    player_sound_observer = nullptr;
    keep_as(marked, "hit-marker");
    ASSERT_TRUE(frames_until([&] { return !server.records<PacketHit>().empty(); }, 3)) << "the shot hit";
    EXPECT_EQ(server.records<PacketHit>()[0].player_id, ENEMY);
    EXPECT_EQ(marks(marked), 4);
    EXPECT_EQ(hit_marks_heard, 1) << "one hit sound for the shot";
    frames_for(HIT_MARKER_SECONDS + 0.1);
    EXPECT_EQ(marks(screenshot()), 0) << "a short mark";
}

INSTANTIATE_TEST_SUITE_P(Windows, HudLayout,
                         ::testing::Values(std::make_pair(800, 600), std::make_pair(1280, 1024)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });
