// The settings and controls menus as a player uses them: rows read off the
// screen, values changed with the pointer and the keyboard, and config.ini
// read back from disk after "Apply changes", a rebinding or a "Reset".
#include "support/running_app.h"

#include "core/keys.h"
#include "base/log.h"
#include "game/player.h"
#include "mapgen/mapgen.h"
#include "render/model.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

using app_test::Drawn;

// Starts the app with a chosen config, works the two menus by clicks, drags and keys, and compares
// the result in up to four places: the text on screen, settings_tmp, settings and the config file.
// A change in the settings menu first lands in settings_tmp; "Apply changes" carries it to
// settings and to disk, while a key binding is written as soon as it is captured, swapped or
// reset. The fixture finds widgets by the label of their row, so a row has to be on screen before
// it is read or clicked. This helper drops a trailing carriage return, so either line ending
// compares equal.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

class Menus : public app_test::RunningApp {
  protected:
    // Ends with the full list open and "Game width" in view, which apply() relies on. A failed
    // assertion here returns from this helper only, and the calling test goes on.
    void open_settings(const std::string& config) {
        prepare(config);
        start();
        ASSERT_TRUE(click_text("Settings"));
        ASSERT_EQ(screen_active, &screen_settings);
        ASSERT_TRUE(click_text("All settings"));
        ASSERT_TRUE(shows("Game width"));
    }

    void open_controls() {
        prepare(shipped_config());
        start();
        ASSERT_TRUE(click_text("Controls"));
        ASSERT_EQ(screen_active, &screen_controls);
    }

    // Takes the first text beside the label that is neither an icon nor the "?" help button. The
    // result is empty for a check box, and also when the label is not on screen.
    std::string value_of(const std::string& label) {
        std::optional<Drawn> l = text(label);
        if (!l) return "";
        for (const Drawn& d : beside(*l))
            if (d.icon == 0 && d.text != "?") return d.text;
        return "";
    }

    // False means either an empty box or a label that is not drawn; the two are not told apart.
    bool checked(const std::string& label) {
        std::optional<Drawn> l = text(label);
        if (!l) return false;
        for (const Drawn& d : beside(*l))
            if (d.icon == uikit::ICON_CHECK) return true;
        return false;
    }

    // Clicks the row's widget at a fraction of its width.
    void click_value(const std::string& label, float fraction) {
        std::optional<uikit::Rect> cell = value_cell(label);
        ASSERT_TRUE(cell) << label;
        click(cell->x + static_cast<int>(fraction * static_cast<float>(cell->w)), cell->y + cell->h / 2);
    }

    // The position of "Game width" serves as the place to scroll at, so that row must still be
    // visible when this is called.
    void apply() {
        std::optional<Drawn> content = text("Game width");
        ASSERT_TRUE(content);
        ASSERT_TRUE(scroll_to("Apply changes", content->rect.x, content->cy()));
        ASSERT_TRUE(click_text("Apply changes"));
    }

    // The button right of a binding's label: its key name.
    std::optional<Drawn> key_button(const std::string& display) {
        // Skips "Reset" and "?", which can share the row, so what is left is the key name. The
        // returned position and colour are those of that moment: look the button up again after
        // anything that changes it.
        std::optional<Drawn> l = text(display);
        if (!l) return std::nullopt;
        for (const Drawn& d : beside(*l))
            if (d.icon == 0 && d.text != "Reset" && d.text != "?") return d;
        return std::nullopt;
    }

    // Reads the file afresh on each call, under the current config_name, which a test may set
    // before it opens a menu.
    std::string config_on_disk() { return app_test::read_file(dir / config_name); }
};

TEST_F(Menus, GameWidthMovesOnlyBetweenItsPresetsAndAStoredWidthShowsThePresetBelowIt) {
    // 900 lies between the presets 854 and 1024, so the row shows 854 while the stored number
    // stays.
    open_settings(app_test::with_value(shipped_config(), "xres", "900"));
    EXPECT_EQ(value_of("Game width"), "854px");
    EXPECT_EQ(settings_tmp.xres, 900) << "showing the preset does not change the value";

    const int presets[] = {640, 800, 854, 1024, 1280, 1920, 3840};
    const char* labels[] = {"640px", "default: 800px", "854px", "1024px", "1280px", "1920px", "3840px"};
    for (int i = 0; i < 7; i++) {
        // Seven presets have six gaps between them, so preset i sits near i/6 of the width. Preset
        // 3 is clicked at 3.1/6, about 0.52; preset 6 would come to 6.1/6, outside the cell, and
        // is held at 0.99.
        click_value("Game width", std::min((static_cast<float>(i) + 0.1f) / 6.0f, 0.99f));
        EXPECT_EQ(settings_tmp.xres, presets[i]) << "preset " << i;
        EXPECT_EQ(value_of("Game width"), labels[i]) << "preset " << i;
    }
    // Clicks that mostly fall between the presets: whatever the position, the value must be one
    // from the list.
    for (float f = 0.02f; f < 1.0f; f += 0.07f) {
        click_value("Game width", f);
        EXPECT_NE(std::find(std::begin(presets), std::end(presets), settings_tmp.xres), std::end(presets))
            << settings_tmp.xres << " at " << f;
    }
}

TEST_F(Menus, VolumeIsAPlainSliderAndTheOnOffRowsAreCheckBoxes) {
    open_settings(shipped_config());
    EXPECT_EQ(value_of("Volume"), "10");
    click_value("Volume", 0.0f);
    EXPECT_EQ(value_of("Volume"), "0");
    EXPECT_EQ(settings_tmp.volume, 0);
    // The slider runs from 0 to 10, so half its width gives 5.
    click_value("Volume", 0.5f);
    EXPECT_EQ(settings_tmp.volume, 5);
    EXPECT_EQ(value_of("Volume"), "5");

    EXPECT_TRUE(checked("Show news")) << "on in the shipped file";
    EXPECT_FALSE(checked("Fullscreen"));
    EXPECT_EQ(value_of("Fullscreen"), "") << "a check box shows no number";
    click_value("Fullscreen", 0.5f);
    EXPECT_TRUE(checked("Fullscreen"));
    EXPECT_EQ(settings_tmp.fullscreen, 1);
    click_value("Fullscreen", 0.5f);
    EXPECT_FALSE(checked("Fullscreen"));
    EXPECT_EQ(settings_tmp.fullscreen, 0);
    EXPECT_EQ(settings.fullscreen, 0) << "nothing is applied yet";
}

TEST_F(Menus, MouseSensitivityNeverGoesBelowZeroButTakesAnyTypedValueFromZeroUp) {
    open_settings(shipped_config());
    EXPECT_EQ(value_of("Mouse sensitivity"), "5.00");
    std::optional<uikit::Rect> cell = value_cell("Mouse sensitivity");
    ASSERT_TRUE(cell);
    // At a tenth per pixel, 5.00 is used up after 50 pixels. This drag goes more than 300 to the
    // left, so without a lower limit the value would end far below zero.
    drag(cell->x + cell->w / 2, cell->y + cell->h / 2, cell->x - 300);
    EXPECT_EQ(settings_tmp.mouse_sensitivity, 0.0f);
    EXPECT_EQ(value_of("Mouse sensitivity"), "0.00");

    struct {
        const char* typed;
        float stored;
    } typed[] = {{"-3", 0.0f}, {"12.5", 12.5f}, {"0", 0.0f}, {"250", 250.0f}};
    // A negative number is raised to 0, while 250 is kept as typed: the limit is at the lower end
    // only.
    for (const auto& t : typed) {
        key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS);
        click(*value_cell("Mouse sensitivity"));
        key(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE);
        // Empties the field first. The longest number it holds here is five characters, such as
        // 12.50, so eight presses are enough.
        for (int i = 0; i < 8; i++) tap(GLFW_KEY_BACKSPACE);
        type(t.typed);
        tap(GLFW_KEY_ENTER);
        EXPECT_FLOAT_EQ(settings_tmp.mouse_sensitivity, t.stored) << t.typed;
    }
}

// An unchecked box is an empty square a player can see, not a blank cell.
TEST_F(Menus, AnUncheckedBoxShowsAsAnEmptySquare) {
    open_settings(shipped_config());
    ASSERT_FALSE(checked("Fullscreen"));
    std::optional<uikit::Rect> cell = value_cell("Fullscreen");
    ASSERT_TRUE(cell);
    const app_test::Picture p = screenshot();
    // The square at the cell's left: its outline in the text colour, its inside the cell's.
    const uikit::Rect square = {cell->x, cell->y, cell->h, cell->h};
    const int light = p.count_in(square, {230, 230, 230, 255}, 40);
    // Four sides, each counted as at least half the cell's height: in a cell 20 pixels high, more
    // than 40 pixels must have the text colour.
    EXPECT_GT(light, 4 * (cell->h / 2)) << "an outline all round";
    // Starts 4 pixels right of the square and stops 4 short of the cell's right edge, hence the 8
    // taken off the width, so that neither border is counted.
    const uikit::Rect rest = {cell->x + cell->h + 4, cell->y, cell->w - cell->h - 8, cell->h};
    EXPECT_EQ(p.count_in(rest, {230, 230, 230, 255}, 40), 0) << "nothing else in the cell";
    // The 3 x 3 pixels at the centre of the square, away from its outline.
    const uikit::Rect inside = {cell->x + cell->h / 2 - 1, cell->y + cell->h / 2 - 1, 3, 3};
    EXPECT_EQ(p.count_in(inside, {230, 230, 230, 255}, 40), 0) << "empty";
}

// A click on the field (no Shift, no drag) and the number typed: what a
// newcomer tries; a drag still moves it.
TEST_F(Menus, MouseSensitivityIsTypedAfterAPlainClick) {
    open_settings(shipped_config());
    for (const auto& [typed, stored] : {std::pair{"7.5", 7.5f}, std::pair{"2", 2.0f}, std::pair{"-1", 0.0f}}) {
        click(*value_cell("Mouse sensitivity"));
        // No backspaces here, unlike after a Shift click: the typed number has to replace the old
        // one by itself.
        type(typed);
        tap(GLFW_KEY_ENTER);
        EXPECT_FLOAT_EQ(settings_tmp.mouse_sensitivity, stored) << typed;
    }
    std::optional<uikit::Rect> cell = value_cell("Mouse sensitivity");
    // The last typed value, -1, was stored as 0, so the drag starts from 0 and 30 pixels make 3.0.
    drag(cell->x + cell->w / 2, cell->y + cell->h / 2, cell->x + cell->w / 2 + 30);
    EXPECT_NEAR(settings_tmp.mouse_sensitivity, 3.0f, 0.01f) << "thirty pixels right, a tenth each";
    tap(GLFW_KEY_5);
    EXPECT_NEAR(settings_tmp.mouse_sensitivity, 3.0f, 0.01f) << "a drag does not start typing";
}

// The help of a row opens where the pointer is, but never past the window's edge.
TEST_F(Menus, AHelpPopupStaysInsideTheWindow) {
    open_settings(shipped_config());
    std::optional<Drawn> label = text("Show fps");
    ASSERT_TRUE(label || scroll_to("Show fps", settings.xres / 2, settings.yres / 2));
    // Scrolling may have moved the row or brought it into view, so the label is looked up again.
    label = text("Show fps");
    ASSERT_TRUE(label);
    std::vector<Drawn> cells = beside(*label);
    ASSERT_FALSE(cells.empty());
    ASSERT_EQ(cells.back().text, "?");
    // At the button's right edge, the far end of the row.
    click(cells.back().rect.x + cells.back().rect.w - 2, cells.back().cy());
    frames(2); // the popup takes its size from what it holds
    std::optional<Drawn> help;
    // Compares only the beginning of the text, since the help may go on after these words.
    for (const Drawn& d : drawn())
        if (d.text.rfind("Show current fps", 0) == 0) help = d;
    ASSERT_TRUE(help) << screen_text();
    EXPECT_GE(help->rect.x, 0);
    EXPECT_LE(help->rect.x + help->rect.w, settings.xres) << "past the right edge";
}

TEST_F(Menus, EachRowHasItsOwnHelp) {
    open_settings(shipped_config());
    std::optional<Drawn> width = text("Game width");
    ASSERT_TRUE(width);
    std::vector<Drawn> cells = beside(*width);
    ASSERT_FALSE(cells.empty());
    ASSERT_EQ(cells.back().text, "?");
    click(cells.back());
    EXPECT_TRUE(shows("Default: 800"));
    EXPECT_FALSE(shows("Default: 600")) << "the next row's help stays closed";
    std::optional<Drawn> volume = text("Volume");
    ASSERT_TRUE(volume);
    for (const Drawn& d : beside(*volume)) EXPECT_NE(d.text, "?") << "a row without help has no button";
}

TEST_F(Menus, LeavingWithoutApplyingKeepsThePreviousSettings) {
    std::string shipped = shipped_config();
    open_settings(shipped);
    click_value("Volume", 0.0f);
    ASSERT_EQ(settings_tmp.volume, 0);
    // Going to another menu and back has to fill settings_tmp from settings again, which drops the
    // 0 set above.
    ASSERT_TRUE(click_text("Controls"));
    ASSERT_TRUE(click_text("Settings"));
    ASSERT_TRUE(click_text("All settings"));
    EXPECT_EQ(value_of("Volume"), "10");
    EXPECT_EQ(settings.volume, 10);
    EXPECT_EQ(config_on_disk(), shipped);
}

TEST_F(Menus, ApplyChangesWritesTheNewValuesIntoTheSameLayout) {
    std::string shipped = shipped_config();
    open_settings(shipped);
    click_value("Volume", 0.3f);
    ASSERT_EQ(settings_tmp.volume, 3);
    click_value("Show fps", 0.5f);
    apply();
    EXPECT_EQ(settings.volume, 3);
    EXPECT_EQ(settings.show_fps, 1);

    std::vector<std::string> before = lines_of(shipped);
    std::vector<std::string> after = lines_of(config_on_disk());
    // No line may be added or lost, as the loop below pairs the lines by index.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        std::string expected = before[i];
        // The space after the key keeps longer keys that begin with the same letters from
        // matching. Lines other than the two changed ones must come back exactly as they were.
        if (expected.rfind("vol ", 0) == 0) expected = app_test::with_value(expected, "vol", "3");
        if (expected.rfind("show_fps ", 0) == 0) expected = app_test::with_value(expected, "show_fps", "1");
        EXPECT_EQ(after[i], expected) << "line " << i;
    }
}

// Saved settings reach the models: the save drops their meshes, and the next
// draw builds them in the style just chosen.
TEST_F(Menus, ApplyChangesHasTheModelsBuiltAgainInTheNewStyle) {
    open_settings(shipped_config());
    // Drawing is what builds the mesh. Without this first draw there would be nothing for the save
    // to release, and the check for 0 below would prove nothing.
    kv6_draw(&model_spade, 0);
    ASSERT_EQ(model_spade.built, 1);
    ASSERT_EQ(model_spade.built_points, 0) << "the face style first";
    click_value("Voxlap models", 0.5f);
    apply();
    ASSERT_EQ(settings.voxlap_models, 1);
    EXPECT_EQ(model_spade.built, 0) << "the save released the old meshes";
    kv6_draw(&model_spade, 0);
    EXPECT_EQ(model_spade.built, 1);
    EXPECT_EQ(model_spade.built_points, 1);
}

// Flushes first, so that lines still held in memory are in the files when they are read. The
// folder is listed in no fixed order, so search the result for a message and do not rely on which
// comes first.
std::string log_text(const app_test::fs::path& dir) {
    log_flush();
    std::string all;
    for (const auto& entry : app_test::fs::directory_iterator(dir / "logs")) all += app_test::read_file(entry.path());
    return all;
}

TEST_F(Menus, AConfigThatCannotBeWrittenIsReportedAndKeptWhole) {
    // The save writes a temporary file beside config.ini and renames it over
    // the old one. With a name this long no temporary name beside it fits the
    // file system's limit, which stops the write for every user, root included.
    config_name = std::string(252 - 4, 'c') + ".ini";
    // The name is 248 + 4 = 252 characters. That fits the usual limit of 255, so the config itself
    // can be created and read, but a temporary name more than three characters longer cannot.
    std::string shipped = shipped_config();
    open_settings(shipped);
    click_value("Volume", 0.2f);
    apply();
    EXPECT_TRUE(shows("Settings not saved"));
    std::string notice;
    // The drawn texts are joined with spaces, so the reason is found even if the notice is drawn
    // in several pieces.
    for (const Drawn& d : drawn()) notice += d.text + " ";
    EXPECT_NE(notice.find("(File name too long)"), std::string::npos) << notice;
    EXPECT_NE(log_text(dir).find("Could not save " + config_name + ": File name too long"), std::string::npos);
    EXPECT_EQ(config_on_disk(), shipped);
    EXPECT_EQ(settings.volume, 2) << "the settings apply for this run all the same";

    // Permission bits do not stop root from writing, so this part would fail for root.
    if (geteuid() != 0) {
        // A folder the user may not write into, where permissions bind.
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        frames(3);
        click_value("Volume", 0.7f);
        apply();
        // Reached even if an assertion inside apply() fails, since that returns from apply() only;
        // the folder does not stay write-protected.
        chmod(dir.c_str(), 0755);
        EXPECT_NE(log_text(dir).find("Permission denied"), std::string::npos);
        EXPECT_EQ(config_on_disk(), shipped);
    }
}

TEST_F(Menus, AKeyIsReboundByCaptureAndResetToItsDefault) {
    open_controls();
    ASSERT_TRUE(click_text("Movement"));
    std::optional<Drawn> jump = key_button("Jump");
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->text, "Space");
    // "Reset" is offered only while a binding differs from its default, so its absence shows that
    // Jump is still on its own key.
    EXPECT_FALSE(shows("Reset"));

    click(*jump);
    EXPECT_EQ(key_button("Jump")->color, (uikit::Color{255, 0, 0, 255})) << "waiting for a key";
    tap(GLFW_KEY_J);
    jump = key_button("Jump");
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->text, "J");
    EXPECT_EQ(jump->color, (uikit::Color{230, 230, 230, 255}));
    EXPECT_TRUE(shows("Reset"));
    // The file stores GLFW key codes: 74 is J, and 32, checked after the reset, is Space. The run
    // of spaces is part of the check, as the column layout must survive the save.
    EXPECT_NE(config_on_disk().find("jump                           = 74"), std::string::npos);

    ASSERT_TRUE(click_text("Reset"));
    EXPECT_EQ(key_button("Jump")->text, "Space");
    EXPECT_FALSE(shows("Reset"));
    EXPECT_NE(config_on_disk().find("jump                           = 32"), std::string::npos);
}

// A key another action holds: the menu asks; a swap gives that action the
// key the rebound one had, a cancel leaves both as they were.
TEST_F(Menus, BindingAKeyAnotherActionHoldsAsksWhetherToSwap) {
    open_controls();
    ASSERT_TRUE(click_text("Movement"));
    const std::string before = config_on_disk();
    // The first click only starts the capture; the next key pressed is the one to be bound.
    click(*key_button("Jump"));
    tap(GLFW_KEY_W); // Forward's
    ASSERT_TRUE(shows("Key already in use")) << screen_text();
    EXPECT_TRUE(first_line("W is bound to Forward. Swap the keys of Jump and Forward?")) << screen_text();
    EXPECT_EQ(key_button("Jump")->text, "Space") << "nothing changed yet";
    ASSERT_TRUE(click_text("Cancel"));
    EXPECT_FALSE(shows("Key already in use"));
    EXPECT_EQ(key_button("Jump")->text, "Space");
    EXPECT_EQ(key_button("Forward")->text, "W");
    EXPECT_EQ(config_on_disk(), before);

    click(*key_button("Jump"));
    tap(GLFW_KEY_W);
    ASSERT_TRUE(click_text("Swap"));
    EXPECT_FALSE(shows("Key already in use"));
    EXPECT_EQ(key_button("Jump")->text, "W");
    EXPECT_EQ(key_button("Forward")->text, "Space");
    // 87 is the code of W and 32 that of Space: both lines must have changed on disk, or the two
    // actions would share a key at the next start.
    EXPECT_NE(config_on_disk().find("jump                           = 87"), std::string::npos);
    EXPECT_NE(config_on_disk().find("move_forward                   = 32"), std::string::npos);
}

TEST_F(Menus, ClickingAWaitingKeyAgainCancelsTheCapture) {
    open_controls();
    ASSERT_TRUE(click_text("Movement"));
    std::string before = config_on_disk();
    click(*key_button("Jump"));
    // The button is looked up again rather than kept from before the first click.
    click(*key_button("Jump"));
    EXPECT_EQ(key_button("Jump")->color, (uikit::Color{230, 230, 230, 255}));
    // With the capture cancelled, this key must go nowhere: the label, the missing "Reset" and the
    // file all have to show the old binding.
    tap(GLFW_KEY_J);
    EXPECT_EQ(key_button("Jump")->text, "Space");
    EXPECT_FALSE(shows("Reset"));
    EXPECT_EQ(config_on_disk(), before);
}

TEST_F(Menus, EveryKeyLabelNamesTheKeyItsBindingHolds) {
    open_controls();
    // The middle of the window, where the pointer is held while the list scrolls.
    int x = settings.xres / 2, y = settings.yres / 2;
    for (const char* group : {"Block", "Game", "Information", "Movement", "Tools & Weapons"}) {
        // Each group has to be opened by a click before its bindings are drawn. The open ones push
        // the later ones down, so every heading is scrolled to first.
        ASSERT_TRUE(scroll_to(group, x, y)) << group;
        ASSERT_TRUE(click_text(group));
    }
    const struct {
        const char* display;
        const char* label;
    } expected[] = {
        {"Forward", "W"},         {"Jump", "Space"},        {"Sprint", "Shift"},      {"Crouch", "Ctrl"},
        {"Color up", "Up"},       {"Score", "Tab"},         {"Team select", ","},     {"Command", "/"},
        {"Volume up", "Num +"},   {"Volume down", "Num -"}, {"Screenshot", "F5"},     {"Quit", "Escape"},
    };
    for (const auto& e : expected) {
        // With all groups open the list is longer than the window can be relied on to show, and
        // key_button() finds only what is drawn.
        ASSERT_TRUE(scroll_to(e.display, x, y)) << e.display << ": " << screen_text();
        std::optional<Drawn> button = key_button(e.display);
        ASSERT_TRUE(button) << e.display;
        EXPECT_EQ(button->text, e.label) << e.display;
    }
}

TEST_F(Menus, AReboundJumpKeyJumpsInTheGame) {
    open_controls();
    ASSERT_TRUE(click_text("Movement"));
    click(*key_button("Jump"));
    tap(GLFW_KEY_J);
    ASSERT_EQ(key_button("Jump")->text, "J");

    BlockMap generated;
    ASSERT_TRUE(mapgen_generate(&generated, "flat", 3));
    // The map goes through a file because the address box takes a file name; the generated copy
    // can be freed once it is written.
    ASSERT_GT(blockmap_write_file(&generated, "flat.vxl"), 0u);
    blockmap_free(&generated);
    ASSERT_TRUE(click_text("Servers"));
    std::optional<Drawn> join = text("Join");
    ASSERT_TRUE(join);
    // The address box is the wide cell left of "Join".
    click(join->rect.x / 2, join->cy());
    type("flat.vxl");
    tap(GLFW_KEY_ENTER);
    ASSERT_EQ(screen_active, &screen_ingame);

    Player& local = players[local_player_id];
    // Placed above the map, the player falls onto it first.
    int grounded = 0;
    // Asks for 30 frames in a row on the ground. Any frame in the air sets the count back to 0, so
    // a single early frame with in_air unset, or a short touch, is not taken for standing.
    ASSERT_TRUE(frames_until(
        [&] {
            grounded = local.in_air ? 0 : grounded + 1;
            return grounded >= 30;
        },
        15.0))
        << "the player comes to stand on the map";
    // The old key is tried first, from a standing player, so being in the air afterwards could
    // only come from a jump.
    tap(GLFW_KEY_SPACE);
    frames(5);
    EXPECT_FALSE(local.in_air) << "Space jumps no more";
    // The key is held down while the frames run and let go only after the wait, so the game has up
    // to a second to see it pressed.
    key(GLFW_KEY_J, GLFW_PRESS);
    bool jumped = frames_until([&] { return local.in_air; }, 1.0);
    key(GLFW_KEY_J, GLFW_RELEASE);
    EXPECT_TRUE(jumped);
}

} // namespace
