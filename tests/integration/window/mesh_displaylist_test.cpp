// DisplayList uploads and draws on both paths, read back from a real window.

#include "gl_window_fixture.h"
#include "render/displaylist.h"

#include <cstring>

namespace {

// Builds small coloured meshes with a Tesselator, hands their arrays to a DisplayList, draws it
// and checks the pixels that come back. The path is global state set by displaylist_choose_path,
// so a test picks it before creating a DisplayList and keeps it until that list is deleted. The
// first test stays on the buffer path and also inspects the stored bytes; the others run the same
// steps with force 0 and then 1. The projection maps one unit to one pixel, so mesh coordinates
// double as pixel coordinates in the checks.
constexpr uint32_t RED = rgba(255, 0, 0);
constexpr uint32_t GREEN = rgba(0, 255, 0);

// A w x h rectangle of one colour at (x, y) in the XY plane.
void add_rect(Tesselator* t, int x, int y, int w, int h, uint32_t color) {
    // The colour is tesselator state, so it has to be set before the quad is added. The corners
    // then go round from (x, y) by way of (x + w, y), three 16-bit values each with z at 0.
    t->color = color;
    const int16_t v[12] = {static_cast<int16_t>(x),     static_cast<int16_t>(y),     0,
                           static_cast<int16_t>(x + w), static_cast<int16_t>(y),     0,
                           static_cast<int16_t>(x + w), static_cast<int16_t>(y + h), 0,
                           static_cast<int16_t>(x),     static_cast<int16_t>(y + h), 0};
    tesselator_addi(t, v);
}

// The upload counts vertices, not quads, hence the factor of 4: 25 quads are passed as 100
// vertices.
void upload(DisplayList* d, const Tesselator& t, int type) {
    displaylist_upload(d, t.quad_count * 4, type, t.colors, t.vertices, t.normals);
}

class MeshDisplayListTest : public MeshGlTest {
protected:
    void TearDown() override {
        // The chosen path is global and would outlive this window, so it is set again from major
        // version 1, without force, before the base class destroys the context.
        displaylist_choose_path(1, 0);
        MeshGlTest::TearDown();
    }
};

// 400 vertices, then 100 into the same buffer: the storage stays sized for 400
// and the smaller mesh reads its colours at 100 * 6 bytes, not at 400 * 6
// (where the old red colours still lie).
TEST_F(MeshDisplayListTest, SmallerUploadReusesBufferAndDrawsItsOwnColours) {
    // The buffer path needs a context newer than GL 1.x; stopping here keeps the buffer checks
    // below from running without one.
    ASSERT_GT(gl_major(), 1);
    displaylist_choose_path(gl_major(), 0);
    ASSERT_TRUE(displaylist_use_buffers);
    DisplayList d;
    displaylist_create(&d, 0, 1);
    EXPECT_NE(d.buffer, 0u);
    // Creating only reserves a buffer name. Storage is sized by the first upload, so the capacity,
    // counted in vertices, starts at 0.
    EXPECT_EQ(d.capacity, 0u);

    Tesselator big{}, small{};
    tesselator_create(&big, VERTEX_INT, 0);
    tesselator_create(&small, VERTEX_INT, 0);
    // Ten by ten touching tiles of 6 pixels make a solid red block over pixels 0 to 59 on both
    // axes.
    for (int i = 0; i < 100; i++) add_rect(&big, (i % 10) * 6, (i / 10) * 6, 6, 6, RED);
    // Five by five squares of 4 pixels, 8 apart, reach only to pixel 35 and leave gaps. Leftover
    // red geometry would show in the gaps and beyond the grid.
    for (int i = 0; i < 25; i++) add_rect(&small, (i % 5) * 8, (i / 5) * 8, 4, 4, i % 2 ? GREEN : rgba(0, 0, 255));
    upload(&d, big, DISPLAYLIST_INT_QUADS);
    EXPECT_EQ(d.capacity, 400u);
    upload(&d, small, DISPLAYLIST_INT_QUADS);
    EXPECT_EQ(d.vertex_count, 100u);
    EXPECT_EQ(d.capacity, 400u);

    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, d.buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // A vertex takes 6 bytes of position (three 16-bit values) and 4 of colour, so the storage is
    // still 4000 bytes although the small mesh fills only the first 1000.
    EXPECT_EQ(size, 400 * (6 + 4));
    // Layout of the smaller mesh: positions at 0, colours right after its own
    // 100 positions.
    std::vector<uint8_t> stored(100 * (6 + 4));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stored.size()), stored.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(std::memcmp(stored.data(), small.vertices, 100 * 6), 0);
    EXPECT_EQ(std::memcmp(stored.data() + 100 * 6, small.colors, 100 * 4), 0);

    clear();
    displaylist_draw(&d, DISPLAYLIST_INT_QUADS);
    auto p = pixels();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int i = 0; i < 25; i++) {
        // The offset of 2 samples inside each 4 pixel square, away from its edges.
        int x = (i % 5) * 8 + 2, y = (i / 5) * 8 + 2;
        EXPECT_EQ(pixel(p, x, y), i % 2 ? GREEN : rgba(0, 0, 255)) << "quad " << i;
    }
    EXPECT_EQ(pixel(p, 5, 5), rgba(0, 0, 0)); // between the small quads
    EXPECT_EQ(pixel(p, 50, 50), rgba(0, 0, 0)); // only the old mesh reached here
    // 25 squares of 4 x 4 pixels give 400 lit pixels; a stray or missing quad changes the total
    // even where no single pixel is sampled.
    EXPECT_EQ(lit_pixels(p), 25 * 16);

    // Growing again reallocates.
    upload(&d, big, DISPLAYLIST_INT_QUADS);
    // The upload before this one fits the 400 vertices already held. One more quad makes 101, or
    // 404 vertices, which no longer fits, and the capacity must become exactly that. The quad lies
    // outside the red block, so its green can only come from the new data.
    add_rect(&big, 60, 60, 4, 4, GREEN);
    upload(&d, big, DISPLAYLIST_INT_QUADS);
    EXPECT_EQ(d.capacity, 404u);
    clear();
    displaylist_draw(&d, DISPLAYLIST_INT_QUADS);
    p = pixels();
    EXPECT_EQ(pixel(p, 62, 62), GREEN);
    EXPECT_EQ(pixel(p, 3, 3), RED);

    // The GL objects have to go while the context still exists, which is before TearDown destroys
    // the window.
    displaylist_delete(&d);
    tesselator_free(&big);
    tesselator_free(&small);
}

TEST_F(MeshDisplayListTest, ZeroCountUploadDrawsNothingOnBothPaths) {
    for (int force = 0; force < 2; force++) {
        displaylist_choose_path(gl_major(), force);
        DisplayList d;
        displaylist_create(&d, 0, 1);
        Tesselator t{};
        tesselator_create(&t, VERTEX_INT, 0);
        // The rectangle fills the window, so the first draw lights all 4096 pixels. That proves
        // there is old content which the empty upload must then suppress.
        add_rect(&t, 0, 0, 64, 64, GREEN);
        upload(&d, t, DISPLAYLIST_INT_QUADS);
        clear();
        displaylist_draw(&d, DISPLAYLIST_INT_QUADS);
        EXPECT_EQ(lit_pixels(pixels()), 64 * 64) << "force " << force;

        // With a count of 0 the three arrays may be null.
        displaylist_upload(&d, 0, DISPLAYLIST_INT_QUADS, nullptr, nullptr, nullptr);
        EXPECT_EQ(d.vertex_count, 0u);
        clear();
        displaylist_draw(&d, DISPLAYLIST_INT_QUADS);
        EXPECT_EQ(lit_pixels(pixels()), 0) << "force " << force;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        displaylist_delete(&d);
        tesselator_free(&t);
    }
}

// A caller that declares colours but passes none gets its positions drawn, not
// a read through a null pointer.
TEST_F(MeshDisplayListTest, MissingColourArrayIsLeftOut) {
    for (int force = 0; force < 2; force++) {
        displaylist_choose_path(gl_major(), force);
        DisplayList d;
        // Normals are declared as well as colours, and the upload passes null for both.
        displaylist_create(&d, 1, 1);
        Tesselator t{};
        tesselator_create(&t, VERTEX_INT, 0);
        add_rect(&t, 10, 10, 20, 20, GREEN);
        displaylist_upload(&d, t.quad_count * 4, DISPLAYLIST_INT_QUADS, nullptr, t.vertices, nullptr);
        // Without a colour array GL uses the current colour for the vertices. Yellow differs from
        // the mesh's own green, so the sampled pixel tells which of the two was used.
        glColor4ub(255, 255, 0, 255);
        clear();
        displaylist_draw(&d, DISPLAYLIST_INT_QUADS);
        auto p = pixels();
        // The yellow is checked on the forced path only; for both paths the background must stay
        // black and GL must report no error.
        if (force) {
            EXPECT_EQ(pixel(p, 20, 20), rgba(255, 255, 0));
        }
        EXPECT_EQ(pixel(p, 5, 5), rgba(0, 0, 0));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        displaylist_delete(&d);
        tesselator_free(&t);
    }
    glColor4ub(255, 255, 255, 255);
}

// The same meshes drawn from client memory, from a buffer and from a display
// list give the same pixels: 16-bit and float quads, float points, and a mesh
// with normals (which must not disturb the colour layout).
TEST_F(MeshDisplayListTest, BothPathsDrawTheSamePixels) {
    Tesselator ints{}, floats{}, normals{};
    tesselator_create(&ints, VERTEX_INT, 0);
    tesselator_create(&floats, VERTEX_FLOAT, 0);
    tesselator_create(&normals, VERTEX_FLOAT, 1);
    // The numbers keep the mesh in the window and the channels in range: the last strip ends at x
    // = 60, the highest top is 49 + 9 = 58, and the last colour is (220, 35, 60).
    for (int i = 0; i < 12; i++) add_rect(&ints, i * 5, (i * 7) % 50, 5, 9, rgba(20 * i, 255 - 20 * i, 60));
    for (int i = 0; i < 8; i++) {
        floats.color = normals.color = rgba(255, 30 * i, 0);
        // Only the second mesh has normals, and they vary from face to face up to 70, within
        // int8_t. Positions and colours match the first mesh.
        normals.normal[1] = static_cast<int8_t>(i * 10);
        tesselator_addf_cube_face(&floats, FACE_POS_Z, 3.0f + 7 * i, 2.0f + 5 * i, 0, 6.5f);
        tesselator_addf_cube_face(&normals, FACE_POS_Z, 3.0f + 7 * i, 2.0f + 5 * i, 0, 6.5f);
    }
    struct Case {
        const char* name;
        Tesselator* t;
        int type;
        // Must agree with the normals flag given to tesselator_create for the same mesh.
        uint8_t has_normal;
    } cases[] = {{"16-bit quads", &ints, DISPLAYLIST_INT_QUADS, 0},
                 {"float quads", &floats, DISPLAYLIST_FLOAT_QUADS, 0},
                 {"float quads with normals", &normals, DISPLAYLIST_FLOAT_QUADS, 1},
                 {"float points", &floats, DISPLAYLIST_FLOAT_POINTS, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> reference;
        // Points get no client-memory picture: the reference stays empty, and the last comparison
        // is skipped for them.
        if (c.type != DISPLAYLIST_FLOAT_POINTS) {
            clear();
            tesselator_draw(c.t);
            reference = pixels();
        }
        std::vector<uint8_t> drawn[2];
        for (int force = 0; force < 2; force++) {
            // The path is chosen before the create call, so one list lives its whole life under
            // one path.
            displaylist_choose_path(gl_major(), force);
            DisplayList d;
            displaylist_create(&d, c.has_normal, 1);
            upload(&d, *c.t, c.type);
            clear();
            displaylist_draw(&d, c.type);
            drawn[force] = pixels();
            displaylist_delete(&d);
        }
        // Two blank pictures would compare equal, so something must have been drawn. The eight
        // float faces cover about 8 * 6.5 * 6.5 = 338 pixels, above the limit of 250; as points
        // the same mesh has just 32 vertices, hence the much lower limit.
        EXPECT_GT(lit_pixels(drawn[0]), c.type == DISPLAYLIST_FLOAT_POINTS ? 7 : 250) << c.name;
        EXPECT_TRUE(drawn[0] == drawn[1]) << c.name << ": buffer and display-list paths differ";
        if (!reference.empty()) {
            EXPECT_TRUE(drawn[0] == reference) << c.name << ": differs from client memory";
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    tesselator_free(&ints);
    tesselator_free(&floats);
    tesselator_free(&normals);
}

} // namespace
