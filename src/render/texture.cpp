/*
 * Turns PNG files and computed pixels into GL textures and draws rectangles with them. Decoding
 * can run ahead: texture_prefetch sorts the files and starts workers, which share one counter and
 * write into separate slots. texture_init joins them, uploads in table order on the GL thread and
 * loads from disk any picture without a filled slot. Both routes meet in install_png, which
 * resizes, uploads and frees the pixels, whereas texture_from_pixels leaves them with the texture.
 * All drawing ends in draw_corners, which uses fixed-function client arrays.
 */
#include "render/texture.h"

#include "base/file.h"
#include "base/paths.h"
#include "base/list.h"
#include "base/log.h"

#include <GL/glew.h>
#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

Texture texture_splash, texture_health, texture_block, texture_grenade;
Texture texture_semiammo, texture_smgammo, texture_shotgunammo;
Texture texture_semi, texture_smg, texture_shotgun;
Texture texture_white, texture_target, texture_indicator, texture_player, texture_medical;
Texture texture_intel, texture_command, texture_tracer;
Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
Texture texture_ui_box_empty, texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded;
Texture texture_ui_flags, texture_ui_alert;
Texture texture_palette, texture_map, texture_fog, texture_blank;

namespace {

constexpr int TEXTURE_PREFETCH_THREADS = 2;

bool gl_extension_npot() {
    // glGetString returns null when the query fails, for instance without a current context; the
    // answer is then false and sizes are rounded to powers of two.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, "ARB_texture_non_power_of_two");
}

// Smallest power of two not below n: 100 gives 128, 128 stays 128, and zero or a negative n gives
// 1. The 1 << 30 bound ends the doubling before int would overflow.
int next_pow2(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p *= 2;
    return p;
}

void upload_rgba(Texture* texture) {
    glGenTextures(1, &texture->id);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    // RGBA rows are multiples of four bytes, so this alignment adds no padding at any width. It is
    // set here because the unpack state is global and other uploads may have changed it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->pixels);
    // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps; without a plain
    // filter here the texture would be incomplete and would not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Zeroed RGBA8 storage, so pixels a caller leaves unwritten are transparent black. It comes from
// calloc because textures release their pixels with free; running out of memory ends the program,
// so the result needs no null check.
unsigned char* alloc_pixels(int width, int height, const char* function, int line) {
    auto* pixels = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    if (!pixels) fatal_out_of_memory(__FILE__, function, line);
    return pixels;
}

// Two triangles (top-left, bottom-left, bottom-right) and (top-left,
// bottom-right, top-right) from client arrays.
void draw_corners(const float corners[8], const float uv[8]) {
    // Corners arrive as top-left, bottom-left, bottom-right, top-right. GL reads these local
    // arrays during glDrawArrays, so they need to live only until then, and no array buffer may be
    // bound or the pointers would be taken as offsets into it.
    const float vertices[12] = {corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                corners[0], corners[1], corners[4], corners[5], corners[6], corners[7]};
    const float coords[12] = {uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[0], uv[1], uv[4], uv[5], uv[6], uv[7]};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Screen y falls from the top edge while v grows, because the first row of an image is its top:
// the corner at y - h gets v + dv, and pictures come out upright.
void draw_rect(float x, float y, float w, float h, float u, float v, float du, float dv) {
    const float corners[8] = {x, y, x, y - h, x + w, y - h, x + w, y};
    const float uv[8] = {u, v, u, v + dv, u + du, v + dv, u + du, v};
    draw_corners(corners, uv);
}

struct PngEntry {
    Texture* texture;
    const char* path;
    bool linear;
};

const PngEntry PNG_FILES[] = {
    {&texture_splash, "png/splash.png", false},
    {&texture_health, "png/health.png", false},
    {&texture_block, "png/block.png", false},
    {&texture_grenade, "png/grenade.png", false},
    {&texture_semiammo, "png/semiammo.png", false},
    {&texture_smgammo, "png/smgammo.png", false},
    {&texture_shotgunammo, "png/shotgunammo.png", false},
    {&texture_semi, "png/semi.png", false},
    {&texture_smg, "png/smg.png", false},
    {&texture_shotgun, "png/shotgun.png", false},
    {&texture_white, "png/white.png", false},
    {&texture_target, "png/target.png", false},
    {&texture_indicator, "png/indicator.png", false},
    {&texture_player, "png/player.png", false},
    {&texture_medical, "png/medical.png", false},
    {&texture_intel, "png/intel.png", false},
    {&texture_command, "png/command.png", false},
    {&texture_tracer, "png/tracer.png", false},
    {&texture_ui_wait, "png/ui/wait.png", true},
    {&texture_ui_join, "png/ui/join.png", false},
    {&texture_ui_reload, "png/ui/reload.png", false},
    {&texture_ui_bg, "png/ui/bg.png", false},
    {&texture_ui_input, "png/ui/input.png", false},
    {&texture_ui_box_empty, "png/ui/box_empty.png", false},
    {&texture_ui_box_check, "png/ui/box_check.png", false},
    {&texture_ui_collapsed, "png/ui/collapsed.png", false},
    {&texture_ui_expanded, "png/ui/expanded.png", false},
    {&texture_ui_flags, "png/ui/flags.png", true},
    {&texture_ui_alert, "png/ui/alert.png", true},
};

// PNG decoding started early on other threads: the decoder is a pure
// function of the file's bytes, so only the uploads need the GL context.
struct DecodedPng {
    bool read = false; // the file could be read; otherwise texture_init reads it (and ends the program)
    unsigned error = 0;
    unsigned width = 0, height = 0;
    unsigned char* pixels = nullptr; // malloc'd by the decoder
};

struct TextureState {
    // Indexed like PNG_FILES, not like order, so texture_init can pair slot i with entry i
    // whatever sequence the files were decoded in.
    DecodedPng decoded[std::size(PNG_FILES)];
    std::vector<std::thread> threads;
    // Next position in order to hand out; a value at or past the table's size means no work is
    // left.
    std::atomic<size_t> next{0};
    size_t order[std::size(PNG_FILES)];
    bool started = false;
};

// Never destroyed: a process that ends before texture_init (a failed window)
// must not destroy threads still decoding.
TextureState& state() {
    static Immortal<TextureState> s;
    return *s;
}

// When the file cannot be read, the slot keeps read false. A file that was read but does not
// decode has read true and a non-zero error, which install_png logs later on the main thread.
void decode_into(DecodedPng* out, const char* path) {
    FileBuffer file;
    if (!file_try_load(path, file)) return;
    out->read = true;
    out->error = lodepng_decode32(&out->pixels, &out->width, &out->height, file.bytes(), file.size);
}

void decode_worker() {
    TextureState& s = state();
    // fetch_add gives each position to one caller only, so no two threads touch the same slot and
    // the slots need no lock. The counter runs past the end once per caller, which is harmless.
    for (size_t k; (k = s.next.fetch_add(1)) < std::size(PNG_FILES);)
        decode_into(&s.decoded[s.order[k]], paths_data(PNG_FILES[s.order[k]].path).c_str());
}

// Every decode done, the early ones joined; false when none was started.
bool prefetch_finish() {
    TextureState& s = state();
    if (!s.started) return false;
    // Joining also makes the workers' writes to the slots visible here, so it has to come before
    // any slot is read.
    for (std::thread& t : s.threads) t.join();
    s.threads.clear();
    // Whatever no thread took (none could be started) is decoded here.
    decode_worker();
    s.started = false;
    return true;
}

} // namespace

bool (*texture_npot_supported)() = gl_extension_npot;

// Each row holds a base level per channel and each column brightens it. A base of 15 runs from 15
// in column 0 to 15 + 14 * 16 = 239 in column 7; a base of 31 reaches 223 in column 3 and is
// capped at 255 from column 4. A base of 0 stays 0 through column 3, then gives 31, 95, 159 and
// 223, fading the colour towards white.
uint32_t palette_color(int column, int row) {
    static const int R[8] = {15, 31, 31, 31, 0, 0, 0, 31};
    static const int G[8] = {15, 0, 15, 31, 31, 31, 0, 0};
    static const int B[8] = {15, 0, 0, 0, 0, 31, 31, 31};
    // Masking wraps out-of-range arguments into 0..7, which keeps the table lookups in bounds.
    column &= 7;
    row &= 7;
    auto step = [column](int x) {
        int v;
        if (x > 0)
            v = x + 2 * column * (x + 1);
        else
            v = column > 3 ? column * 64 - 225 : 0;
        return static_cast<uint32_t>(std::min(v, 255));
    };
    return step(R[row]) | (step(G[row]) << 8) | (step(B[row]) << 16);
}

void texture_resize_pow2(Texture* texture, int min_size) {
    if (!texture->pixels) return;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // min_size can only raise the limit above what GL reports. With 0 the GL limit alone counts.
    int limit = std::max(static_cast<int>(max_size), min_size);

    int width = texture->width;
    int height = texture->height;
    int new_width, new_height;
    if (texture_npot_supported()) {
        if (width <= limit && height <= limit) return;
        new_width = width;
        new_height = height;
    } else {
        // Each side is rounded up on its own, so 100 x 30 becomes 128 x 32. The limit is applied
        // afterwards and may shrink a side again; the proportions are not kept, but texture
        // coordinates still span 0 to 1.
        new_width = next_pow2(width);
        new_height = next_pow2(height);
    }
    new_width = std::min(new_width, limit);
    new_height = std::min(new_height, limit);
    if (new_width == width && new_height == height) return;
    if (width <= 0 || height <= 0 || new_width <= 0 || new_height <= 0) return;

    log_info("texture original: %i:%i now: %i:%i limit: %i", width, height, new_width, new_height, limit);

    auto* fresh = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(new_width) * new_height * 4));
    if (!fresh) fatal_out_of_memory(__FILE__, "texture_resize_pow2", __LINE__);

    const unsigned char* source = texture->pixels;
    const long last = static_cast<long>(width) * height - 1;
    // Near the bottom edge the lower neighbours would lie beyond the buffer; clamping makes them
    // read the last pixel instead.
    auto clamp_index = [last](long k) { return std::min(k, last); };
    for (int i = 0; i < new_height; i++) {
        float y = static_cast<float>(i) / static_cast<float>(new_height) * static_cast<float>(height);
        int yi = static_cast<int>(y);
        float fy = y - static_cast<float>(yi);
        for (int j = 0; j < new_width; j++) {
            // Maps the target column back to a fractional source column. Going from 3 to 4 wide, j
            // = 1 gives x = 0.75, so xi is 0 and the result takes a quarter of pixel 0 and three
            // quarters of pixel 1.
            float x = static_cast<float>(j) / static_cast<float>(new_width) * static_cast<float>(width);
            int xi = static_cast<int>(x);
            float fx = x - static_cast<float>(xi);
            // Neighbours in the flat array: at the right edge p10 is the next row's first pixel.
            long k = static_cast<long>(yi) * width + xi;
            const unsigned char* p00 = source + clamp_index(k) * 4;
            const unsigned char* p10 = source + clamp_index(k + 1) * 4;
            const unsigned char* p01 = source + clamp_index(k + width) * 4;
            const unsigned char* p11 = source + clamp_index(k + width + 1) * 4;
            unsigned char* out = fresh + (static_cast<size_t>(i) * new_width + j) * 4;
            for (int c = 0; c < 4; c++) {
                float value = (1 - fy) * (1 - fx) * p00[c] + (1 - fy) * fx * p10[c] + fy * fx * p11[c] +
                              fy * (1 - fx) * p01[c];
                // The four weights add up to 1, so the value stays within a byte's range; the
                // fraction is dropped, not rounded.
                out[c] = static_cast<unsigned char>(static_cast<int>(value));
            }
        }
    }
    std::free(texture->pixels);
    texture->pixels = fresh;
    texture->width = new_width;
    texture->height = new_height;
}

namespace {

// The second half of texture_load_png, for pixels decoded anywhere.
void install_png(Texture* texture, unsigned error, unsigned char* pixels, unsigned width, unsigned height) {
    // Takes ownership of pixels on both paths. The failure path returns before the texture is
    // touched, so its earlier image and id remain.
    if (error) {
        std::free(pixels);
        log_warn("Could not load texture (%u): %s", error, lodepng_error_text(error));
        return;
    }
    std::free(texture->pixels);
    texture->pixels = pixels;
    texture->width = static_cast<int>(width);
    texture->height = static_cast<int>(height);
    // Must precede the upload, since it may replace both the buffer and the dimensions that
    // upload_rgba passes to GL.
    texture_resize_pow2(texture, 0);
    upload_rgba(texture);
    // The GL keeps its own copy (in host memory under a software renderer),
    // and no picture is read back: holding the decoded one too cost 6 MB.
    std::free(texture->pixels);
    texture->pixels = nullptr;
}

} // namespace

void texture_load_png(Texture* texture, const char* path) {
    FileBuffer file = file_load(path);
    unsigned char* pixels = nullptr;
    unsigned width = 0, height = 0;
    unsigned error = lodepng_decode32(&pixels, &width, &height, file.bytes(), file.size);
    install_png(texture, error, pixels, width, height);
}

void texture_prefetch() {
    TextureState& s = state();
    if (s.started) return;
    s.started = true;
    // Largest files first, so that no thread is left with a big one at the end.
    std::uintmax_t sizes[std::size(PNG_FILES)];
    for (size_t i = 0; i < std::size(PNG_FILES); i++) {
        std::error_code error;
        sizes[i] = std::filesystem::file_size(paths_data(PNG_FILES[i].path), error);
        // A file whose size cannot be read sorts last instead of stopping the prefetch; the
        // failure shows up when it is opened.
        if (error) sizes[i] = 0;
        s.order[i] = i;
    }
    std::stable_sort(std::begin(s.order), std::end(s.order), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    // Reset before the first thread starts, as an earlier run leaves the counter at or past the
    // end and the workers would quit at once.
    s.next = 0;
    for (int i = 0; i < TEXTURE_PREFETCH_THREADS; i++) {
        try {
            s.threads.emplace_back(decode_worker);
        } catch (const std::system_error&) {
            break; // texture_init decodes what is left
        }
    }
}

void texture_from_pixels(Texture* texture, int width, int height, unsigned char* pixels) {
    // The comparison allows passing the texture's own buffer back in after editing it, which would
    // otherwise be freed just before its upload.
    if (texture->pixels != pixels) std::free(texture->pixels);
    texture->width = width;
    texture->height = height;
    texture->pixels = pixels;
    // Passing the longer side as the minimum keeps the limit from shrinking the image, even when
    // GL reports a smaller maximum. With null pixels the resize does nothing and the upload only
    // reserves storage.
    texture_resize_pow2(texture, std::max(width, height));
    upload_rgba(texture);
}

void texture_set_linear(uint32_t id) {
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_prefetch_join() {
    TextureState& s = state();
    if (!s.started) return;
    s.next = std::size(PNG_FILES); // no worker takes another file
    for (std::thread& t : s.threads) t.join();
    s.threads.clear();
    // Safe only after the joins, when no worker can still write a slot. Slots never decoded hold
    // null, which free ignores, and the reset stops later code from seeing freed pointers.
    for (DecodedPng& d : s.decoded) {
        std::free(d.pixels);
        d = DecodedPng{};
    }
    s.started = false;
}

void texture_init() {
    const bool prefetched = prefetch_finish();
    for (size_t i = 0; i < std::size(PNG_FILES); i++) {
        const PngEntry& entry = PNG_FILES[i];
        DecodedPng& d = state().decoded[i];
        // Without a prefetch, or when its read failed, the picture is loaded from disk here; a
        // file that is still missing then ends the program.
        if (prefetched && d.read) {
            install_png(entry.texture, d.error, d.pixels, d.width, d.height);
            // install_png has already freed the pixels, so this only drops the stale pointer and
            // must not free it again.
            d = DecodedPng{};
        } else {
            texture_load_png(entry.texture, paths_data(entry.path).c_str());
        }
        if (entry.linear) texture_set_linear(entry.texture->id);
    }
    texture_generate();
}

void texture_generate() {
    unsigned char* palette = alloc_pixels(64, 64, "texture_generate", __LINE__);
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column++) {
            // palette_color leaves the top byte zero, so full opacity is added. Copied as a whole,
            // the value lands in R, G, B, A order on a little-endian machine.
            uint32_t color = palette_color(column, row) | 0xFF000000u;
            // 6 x 6 filled, leaving a transparent two-pixel gap right and below.
            for (int y = 0; y < 6; y++)
                for (int x = 0; x < 6; x++)
                    std::memcpy(palette + ((row * 8 + y) * 64 + column * 8 + x) * 4, &color, 4);
        }
    }
    texture_from_pixels(&texture_palette, 64, 64, palette);

    // Null pixels reserve the storage with undefined contents, so the texture has to be filled
    // before it is shown.
    texture_from_pixels(&texture_map, 512, 512, nullptr);

    unsigned char* fog = alloc_pixels(512, 512, "texture_generate", __LINE__);
    for (int r = 0; r < 512; r++) {
        for (int c = 0; c < 512; c++) {
            float d = std::sqrt(static_cast<float>((c - 256) * (c - 256) + (r - 256) * (r - 256)));
            // Brightness grows linearly from 0 at texel (256, 256) to 255 at a distance of 256: a
            // distance of 128 gives 127.5, stored as 127. The corners lie further out, about 362
            // away, and are held at 255.
            float g = d * 2.0f / 512.0f * 255.0f;
            unsigned char* p = fog + (r * 512 + c) * 4;
            unsigned char value = g < 255.0f ? static_cast<unsigned char>(static_cast<int>(g)) : 255;
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    }
    texture_from_pixels(&texture_fog, 512, 512, fog);
    texture_set_linear(texture_fog.id);

    texture_from_pixels(&texture_blank, 1, 1, alloc_pixels(1, 1, "texture_generate", __LINE__));
}

void texture_draw_region(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
                         float dv) {
    // The texture is multiplied by the current GL colour under the default texture environment, so
    // callers choose tint and opacity beforehand. The blend function stays set afterwards; only
    // the enables and the binding are reset.
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    draw_rect(x, y, w, h, u, v, du, dv);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_draw(const Texture* texture, float x, float y, float w, float h) {
    texture_draw_region(texture, x, y, w, h, 0, 0, 1, 1);
}

void quad_draw(float x, float y, float w, float h) {
    draw_rect(x, y, w, h, 0, 0, 1, 1);
}

void quad_draw_rotated(float cx, float cy, float w, float h, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Corner offsets from the centre, in the order draw_corners expects. At a quarter turn the
    // top-left offset (-w/2, h/2) becomes (-h/2, -w/2), which is the bottom-left side, so the turn
    // is counter-clockwise with y up.
    const float offsets[8] = {-w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2, w / 2, h / 2};
    float corners[8];
    for (int i = 0; i < 4; i++) {
        float dx = offsets[i * 2];
        float dy = offsets[i * 2 + 1];
        corners[i * 2] = cx + dx * c - dy * s;
        corners[i * 2 + 1] = cy + dx * s + dy * c;
    }
    const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    draw_corners(corners, uv);
}

void texture_draw_rotated(const Texture* texture, float cx, float cy, float w, float h, float angle) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    quad_draw_rotated(cx, cy, w, h, angle);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void rect_draw(float x, float y, float w, float h, bool blend) {
    // Texturing stays off afterwards, whereas blending is switched off only when this call turned
    // it on; without blend the caller's blend state applies.
    glDisable(GL_TEXTURE_2D);
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    draw_rect(x, y, w, h, 0, 0, 1, 1);
    if (blend) glDisable(GL_BLEND);
}

void rect_draw_outside(float x, float y, float w, float h, float outer_x, float outer_y, float outer_w,
                       float outer_h) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    // The inner rectangle leaves only its depth behind. Colour writes must be back on before the
    // outer one is drawn, or nothing would appear.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    draw_rect(x, y, w, h, 0, 0, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Both rectangles share one depth, so the outer one fails this test where the inner one was
    // written. Elsewhere it passes only if the depth buffer holds a different value, such as the
    // one from a clear.
    glDepthFunc(GL_NOTEQUAL);
    draw_rect(outer_x, outer_y, outer_w, outer_h, 0, 0, 1, 1);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
}
