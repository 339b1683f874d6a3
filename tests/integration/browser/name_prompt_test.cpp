// The first start as a newcomer has it: the player name is still the
// program's default, so the browser asks for one over its list and saves
// what is typed; "Not now" puts the question off until the next start, and a
// player with a name of their own is not asked at all.
#include "support/running_app.h"

#include "core/config.h"

namespace {

class NamePrompt : public app_test::RunningApp {
  protected:
    std::string config_on_disk() { return app_test::read_file(dir / config_name); }
};

} // namespace

TEST_F(NamePrompt, TheDefaultNameIsAskedForOverTheBrowserAndTheTypedNameSaved) {
    prepare(shipped_config());
    start_asked();
    ASSERT_TRUE(shows("Choose your player name")) << screen_text();
    ASSERT_EQ(screen_active, &screen_serverlist);
    // The keys go straight into the name; blanks at its ends are dropped.
    type(" Newcomer ");
    tap(GLFW_KEY_ENTER);
    EXPECT_STREQ(settings.name, "Newcomer");
    EXPECT_FALSE(shows("Choose your player name"));
    EXPECT_NE(config_on_disk().find("name                           = Newcomer"), std::string::npos)
        << config_on_disk();
    config_defaults(settings);
    config_reload();
    EXPECT_STREQ(settings.name, "Newcomer") << "read back at the next start";
}

TEST_F(NamePrompt, AnEmptyOrUnstorableNameIsRefusedWithTheReasonAndNotNowPutsItOff) {
    prepare(shipped_config());
    start_asked();
    const std::string before = config_on_disk();
    ASSERT_TRUE(click_text("Save"));
    EXPECT_TRUE(shows("Type a name first.")) << screen_text();
    type("Bob ;x");
    ASSERT_TRUE(click_text("Save"));
    EXPECT_TRUE(shows("Choose your player name"));
    EXPECT_FALSE(shows("Other players will see you by this name.")) << "a reason instead";
    EXPECT_STREQ(settings.name, "DEV_CLIENT");
    EXPECT_EQ(config_on_disk(), before);
    ASSERT_TRUE(click_text("Not now"));
    frame();
    EXPECT_FALSE(shows("Choose your player name"));
    EXPECT_EQ(config_on_disk(), before);
}

TEST_F(NamePrompt, APlayerWithANameIsNotAsked) {
    prepare(app_test::with_value(shipped_config(), "name", "Ash"));
    start_asked();
    frames(3);
    EXPECT_FALSE(shows("Choose your player name"));
}
