// The browser's Demos tab over a demos folder of three files: the newest
// first with its server, map, mode and length, a damaged one saying what is
// wrong, and a deletion that happens only once confirmed.

#include "blockmap/blockmap.h"
#include "demo/demo.h"
#include "support/running_app.h"

#include <filesystem>

namespace {

using app_test::Drawn;

// Builds demo files with the real demo writer, then works the Demos tab on them through the app's
// own clicks and drawn text. Each file holds one keyframe at time 0 with an encoded 512 x 512 x 64
// map, and the header fields passed in are what the rows later show. The files are written before
// the app starts. The fatal assertions in here end only this helper, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
void write_demo(const std::string& path, int64_t start, const char* server, const char* map, uint8_t mode,
                uint32_t duration_ms) {
    BlockMap flat{};
    blockmap_create(&flat, 512, 512, 64, nullptr, 0);
    std::vector<uint8_t> vxl(blockmap_encode_bound(&flat));
    size_t n = 0;
    blockmap_encode(&flat, vxl.data(), &n);
    vxl.resize(n);
    blockmap_free(&flat);
    DemoHeader h;
    h.start_time = start;
    h.server_name = server;
    h.map_name = map;
    h.game_mode = mode;
    DemoWriter w;
    std::string error;
    ASSERT_TRUE(demo_writer_open(&w, path.c_str(), h, &error)) << error;
    demo_write_keyframe(&w, 0, DemoKeyframe{}, vxl.data(), vxl.size());
    ASSERT_TRUE(demo_writer_finish(&w, duration_ms, &error)) << error;
}

class DemosTab : public app_test::RunningApp {};

TEST_F(DemosTab, ListsNewestFirstAndDeletesOnlyWhenConfirmed) {
    prepare();
    std::filesystem::create_directories("demos");
    ASSERT_NO_FATAL_FAILURE(write_demo("demos/old.demo", 1700000000, "Old server", "hills", 0, 61000));
    ASSERT_NO_FATAL_FAILURE(write_demo("demos/new.demo", 1700090000, "New server", "river", 1, 125000));
    app_test::write_file("demos/broken.demo", "PMDEMO\r\n\x09");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(click_text("Demos")) << screen_text();
    ASSERT_EQ(screen_active, &screen_demos);

    const std::optional<Drawn> fresh = text("new.demo"), old = text("old.demo");
    ASSERT_TRUE(fresh && old) << screen_text();
    EXPECT_LT(fresh->rect.y, old->rect.y) << "newest first";
    std::vector<std::string> row;
    for (const Drawn& d : line_of(*fresh)) row.push_back(d.text);
    // The file's 125000 ms are 125 s, shown as 2:05, and its mode 1 is shown as "tc". The other
    // demo's 61000 ms become 1:01.
    for (const char* cell : {"New server", "river", "tc", "2:05", "Delete"})
        EXPECT_NE(std::find(row.begin(), row.end(), cell), row.end()) << cell << " in " << screen_text();
    EXPECT_TRUE(shows("1:01"));
    ASSERT_TRUE(first_line("truncated: the file ends inside its header")) << screen_text();

    // Delete asks first; Cancel keeps the file, Delete removes it.
    std::optional<Drawn> remove;
    // The other demo's row has a "Delete" too, so the button is taken from the line of old.demo.
    for (const Drawn& d : line_of(*old))
        if (d.text == "Delete") remove = d;
    ASSERT_TRUE(remove);
    click(*remove);
    ASSERT_TRUE(shows("Cancel")) << screen_text();
    ASSERT_TRUE(click_text("Cancel"));
    EXPECT_TRUE(std::filesystem::exists("demos/old.demo"));
    EXPECT_FALSE(shows("Cancel"));
    // The position found before is used again, so the row must stand where it stood once the
    // question is closed.
    click(*remove);
    const std::optional<Drawn> cancel = text("Cancel");
    ASSERT_TRUE(cancel) << screen_text();
    std::optional<Drawn> confirm;
    // The rows have "Delete" texts of their own; the one that confirms is the one on the same line
    // as "Cancel".
    for (const Drawn& d : line_of(*cancel))
        if (d.text == "Delete") confirm = d;
    ASSERT_TRUE(confirm) << screen_text();
    click(*confirm);
    EXPECT_FALSE(std::filesystem::exists("demos/old.demo"));
    EXPECT_FALSE(shows("old.demo"));
    EXPECT_TRUE(shows("new.demo"));
    main_deinit();
}

} // namespace
