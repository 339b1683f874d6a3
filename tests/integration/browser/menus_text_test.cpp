// A name typed in the settings menu that config.ini could not give back as
// typed is refused with the reason on screen; one it can is saved and read
// back exactly.
#include "support/running_app.h"

#include <string>

namespace {

// Each test types a name into the settings page of the running program, applies it and checks the
// live settings against what config.ini holds or gives back. SetUp leaves that page open.
// type_name edits the working copy settings_tmp, and apply must follow it, since only then can the
// name reach settings and the file.
class MenuText : public app_test::RunningApp {
  protected:
    void SetUp() override {
        prepare(shipped_config());
        start();
        ASSERT_TRUE(click_text("Settings"));
        ASSERT_TRUE(click_text("All settings"));
        ASSERT_TRUE(shows("Name"));
    }
    void type_name(const std::string& name) {
        std::optional<uikit::Rect> cell = value_cell("Name");
        ASSERT_TRUE(cell);
        click(*cell);
        // Sixteen presses are enough to empty the cell: the name it starts with, DEV_CLIENT, has
        // ten characters.
        for (int i = 0; i < 16; i++) tap(GLFW_KEY_BACKSPACE);
        type(name);
        ASSERT_EQ(std::string(settings_tmp.name), name);
    }
    void apply() {
        std::optional<app_test::Drawn> name = text("Name");
        ASSERT_TRUE(name);
        ASSERT_TRUE(scroll_to("Apply changes", name->rect.x, name->cy()));
        ASSERT_TRUE(click_text("Apply changes"));
    }
    std::string all_text() {
        std::string out;
        // The blank between pieces lets a phrase wrapped onto two drawn lines still be found.
        for (const app_test::Drawn& d : drawn()) out += d.text + " ";
        return out;
    }
};

TEST_F(MenuText, ANameThatWouldNotReadBackIsRefusedWithTheReason) {
    const std::string before = app_test::read_file(dir / config_name);
    type_name("Bob ;)");
    apply();
    EXPECT_TRUE(shows("Settings not saved"));
    EXPECT_NE(all_text().find("blank must not come"), std::string::npos) << screen_text();
    EXPECT_STREQ(settings.name, "DEV_CLIENT");
    EXPECT_EQ(app_test::read_file(dir / config_name), before);
}

TEST_F(MenuText, ANameThatReadsBackIsSavedAsTyped) {
    type_name(";Bob;)\t\xE9");
    apply();
    EXPECT_STREQ(settings.name, ";Bob;)\t\xE9");
    // The defaults wipe the name from memory, so the last check passes only if the file supplies
    // it.
    config_defaults(settings);
    config_reload();
    EXPECT_STREQ(settings.name, ";Bob;)\t\xE9");
}

} // namespace
