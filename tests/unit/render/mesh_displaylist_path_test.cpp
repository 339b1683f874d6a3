// Which GPU copy path the GL version and the setting choose (no GL needed).

#include "render/displaylist.h"

#include <gtest/gtest.h>

namespace {

TEST(MeshDisplayList, PathChoice) {
    struct Case {
        int major, force;
        bool buffers;
    } cases[] = {{1, 0, false}, {2, 0, true}, {4, 0, true}, {4, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        displaylist_choose_path(c.major, c.force);
        EXPECT_EQ(displaylist_use_buffers, c.buffers) << c.major << " " << c.force;
    }
    displaylist_choose_path(1, 0);
}

} // namespace
