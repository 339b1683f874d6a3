// Arbitrary bytes as a font file: whatever the face check accepts must bake
// without a read outside the input. The glyph library is compiled into this
// target from its header, with its assertions on, so the sanitizers watch its
// reads too (the packaged library is not instrumented).
#undef NDEBUG
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "render/font.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the end is a read past an allocation.
    std::unique_ptr<unsigned char[]> face(new unsigned char[size ? size : 1]);
    if (size) std::memcpy(face.get(), data, size);
    if (!font_face_usable(face.get(), size)) return 0;
    for (float pixels : {12.0f, 40.0f}) {
        BakedGlyph glyphs[FONT_GLYPH_COUNT];
        int width = 0, height = 0;
        // A small atlas limit keeps faces with huge glyphs quick.
        std::free(font_bake_atlas(face.get(), pixels, 512, glyphs, &width, &height));
    }
    return 0;
}
