// The country-flag atlas: 256 x 256, one 18 x 12 cell per code of FLAG_CODES
// (column i % 14, row i / 14), plus a neutral cell for unknown codes at row 20,
// column 0. Each flag is a simple pattern (stripes, crosses, discs, triangles)
// in colours chosen from the code, re-rolled until every cell differs.

#include "assetgen.h"
#include "flag_codes.h"
#include "raster.h"
#include "rng.h"

#include "base/log.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int CW = FLAG_CELL_WIDTH, CH = FLAG_CELL_HEIGHT;
// The cells are framed, so linear filtering blends frame with frame only.
constexpr Rgba FRAME = rgba(36, 36, 40);
// One pixel of frame on each side leaves an interior of 16 x 10.
constexpr int IW = CW - 2, IH = CH - 2;

// The generator draws indices into this table, so adding, removing or reordering entries changes
// the flags.
const Rgba COLOURS[] = {
    rgba(206, 17, 38),  rgba(245, 245, 245), rgba(0, 56, 147),  rgba(0, 122, 61),  rgba(252, 209, 22),
    rgba(24, 24, 24),   rgba(255, 130, 0),   rgba(98, 168, 226), rgba(128, 18, 42), rgba(0, 86, 48),
    rgba(0, 30, 96),    rgba(232, 112, 150), rgba(140, 90, 40),  rgba(120, 40, 150), rgba(0, 150, 160),
};
constexpr int COLOUR_COUNT = static_cast<int>(std::size(COLOURS));

using Cell = std::vector<Rgba>; // IW x IH interior, row-major

// Picks `n` different colours.
std::vector<Rgba> pick_colours(Rng& rng, int n) {
    std::vector<int> used;
    std::vector<Rgba> out;
    // Repeats are thrown away and drawn again, so `n` must not exceed COLOUR_COUNT (15) or the
    // loop would never end.
    while (static_cast<int>(out.size()) < n) {
        int k = rng.below(COLOUR_COUNT);
        bool seen = false;
        for (int u : used) seen = seen || u == k;
        if (seen) continue;
        used.push_back(k);
        out.push_back(COLOURS[k]);
    }
    return out;
}

// The colours, pattern, disc radius and band width are drawn in this order whatever the pattern
// turns out to be, so one seed gives one cell. Moving a draw changes the flags.
Cell draw_flag(Rng& rng) {
    Cell cell(IW * IH);
    std::vector<Rgba> c = pick_colours(rng, 4);
    int pattern = rng.below(14);
    float disc_r = static_cast<float>(rng.range(0.22, 0.34));
    float band = static_cast<float>(rng.range(0.14, 0.22));
    for (int v = 0; v < IH; v++)
        for (int u = 0; u < IW; u++) {
            // Sampling at pixel centres keeps both values strictly between 0 and 1: y runs from
            // 0.05 to 0.95, so y * 3 stays below 3 and is a valid colour index. The ten rows split
            // 3, 4, 3.
            float x = (u + 0.5f) / IW, y = (v + 0.5f) / IH; // 0..1 across the flag
            // x is scaled by 1.6, so one pixel is 0.1 in either direction and the flag's centre
            // lies at 0.8. A disc radius of 0.22 to 0.34 is then 2.2 to 3.4 pixels.
            float ax = x * IW / IH;                          // square units, for round shapes
            Rgba p = c[0];
            switch (pattern) {
            case 0: p = c[static_cast<int>(y * 3)]; break;  // horizontal tricolour
            case 1: p = c[static_cast<int>(x * 3)]; break;  // vertical tricolour
            case 2: p = y < 0.5f ? c[0] : c[1]; break;      // horizontal bicolour
            case 3: p = x < 0.5f ? c[0] : c[1]; break;      // vertical bicolour
            case 4: {                                        // cross off-centre toward the hoist
                // x and y are fractions of different lengths, 16 and 10 pixels. The factor 0.6,
                // close to 10 / 16, gives both arms about the same thickness.
                bool cross = std::fabs(x - 0.36f) < band * 0.6f || std::fabs(y - 0.5f) < band;
                bool inner = std::fabs(x - 0.36f) < band * 0.25f || std::fabs(y - 0.5f) < band * 0.45f;
                p = inner ? c[2] : (cross ? c[1] : c[0]);
                break;
            }
            case 5: {                                        // disc on a plain field
                float dx = ax - 0.5f * IW / IH, dy = y - 0.5f;
                p = dx * dx + dy * dy < disc_r * disc_r ? c[1] : c[0];
                break;
            }
            case 6: p = (x + y < 1.0f) ? c[0] : c[1]; break; // diagonal split
            case 7:                                           // hoist triangle over two bands
                // The triangle's edge reaches x = 0.5 at mid-height and falls to 0 at the top and
                // bottom. In the row at y = 0.45 it is at 0.45, which covers 7 pixels; at y = 0.05
                // only one is left.
                p = (x < 0.5f * (1.0f - std::fabs(y - 0.5f) * 2.0f)) ? c[2] : (y < 0.5f ? c[0] : c[1]);
                break;
            case 8: {                                         // canton over stripes
                bool canton = x < 0.45f && y < 0.55f;
                // Seven stripes do not divide ten rows evenly: the four of c[0] come out one row
                // thick and the three of c[1] two rows.
                p = canton ? c[2] : ((static_cast<int>(y * 7) % 2) ? c[1] : c[0]);
                break;
            }
            case 9: p = (static_cast<int>(y * 5) % 2) ? c[1] : c[0]; break; // five stripes
            case 10: {                                        // saltire
                // Measured in fractions of the flag, both diagonals run from corner to corner
                // although the cell is not square.
                bool on = std::fabs(x - y) < band * 0.8f || std::fabs(x + y - 1.0f) < band * 0.8f;
                p = on ? c[1] : c[0];
                break;
            }
            case 11: {                                        // centred cross
                bool on = std::fabs(x - 0.5f) < band * 0.5f || std::fabs(y - 0.5f) < band;
                p = on ? c[1] : c[0];
                break;
            }
            case 12: {                                        // wide band with a disc
                float dx = ax - 0.5f * IW / IH, dy = y - 0.5f;
                // Scaling the squared radius by 0.6 shrinks the disc to about 0.77 of its radius.
                // It is tested before the band, which covers the four middle rows, so it lies on
                // top.
                if (dx * dx + dy * dy < disc_r * disc_r * 0.6f) p = c[2];
                else p = std::fabs(y - 0.5f) < 0.25f ? c[1] : c[0];
                break;
            }
            // Diagonally opposite quarters share a colour.
            default: p = (x < 0.5f) == (y < 0.5f) ? c[0] : c[1]; break; // quartered
            }
            cell[v * IW + u] = p;
        }
    return cell;
}

// A small network: one node above, a bus, two nodes below.
Cell draw_lan() {
    Cell cell(IW * IH, rgba(26, 44, 70));
    // Fills a w x h rectangle from (u0, v0), dropping pixels outside the interior.
    auto dot = [&cell](int u0, int v0, int w, int h, Rgba col) {
        for (int v = v0; v < v0 + h; v++)
            for (int u = u0; u < u0 + w; u++)
                if (u >= 0 && v >= 0 && u < IW && v < IH) cell[v * IW + u] = col;
    };
    const Rgba wire = rgba(120, 200, 255), node = rgba(240, 248, 255);
    // The wires fill rows 3 to 6 and the nodes rows 1 to 2 and 7 to 8, so they touch without
    // overlapping.
    dot(7, 3, 2, 3, wire);
    dot(3, 5, 10, 1, wire);
    dot(3, 5, 1, 2, wire);
    dot(12, 5, 1, 2, wire);
    dot(6, 1, 4, 2, node);
    dot(2, 7, 3, 2, node);
    dot(11, 7, 3, 2, node);
    return cell;
}

Cell draw_unknown() {
    Image tmp(IW, IH, rgba(128, 128, 128));
    // The x of (16 - 5) / 2 = 5 centres a glyph five pixels wide.
    image_text(tmp, "?", (IW - 5) / 2, 1, 1, rgba(40, 40, 40));
    Cell cell(IW * IH);
    for (int v = 0; v < IH; v++)
        for (int u = 0; u < IW; u++) cell[v * IW + u] = tmp.get(u, v);
    return cell;
}

// Compares finished pixels, since different draws can look the same, for instance when they differ
// only in a colour the pattern does not use. Alpha is ignored, and `b` must be at least as long as
// `a`.
bool same_cell(const Cell& a, const Cell& b) {
    for (size_t i = 0; i < a.size(); i++)
        if (std::fabs(a[i].r - b[i].r) > 1e-3f || std::fabs(a[i].g - b[i].g) > 1e-3f ||
            std::fabs(a[i].b - b[i].b) > 1e-3f)
            return false;
    return true;
}

// The whole 18 x 12 cell is filled with the frame colour first; the interior is then laid over it,
// one pixel in, so the order matters.
void put_cell(Image& atlas, int column, int row, const Cell& cell) {
    int x0 = column * CW, y0 = row * CH;
    for (int y = 0; y < CH; y++)
        for (int x = 0; x < CW; x++) atlas.set(x0 + x, y0 + y, FRAME);
    for (int v = 0; v < IH; v++)
        for (int u = 0; u < IW; u++) atlas.set(x0 + 1 + u, y0 + 1 + v, cell[v * IW + u]);
}

} // namespace

bool flags_write(const std::string& out_dir) {
    Image atlas(FLAG_ATLAS_SIZE, FLAG_ATLAS_SIZE);
    std::vector<Cell> cells;
    // Entered first so that no drawn flag can match the cell for unknown codes; code i therefore
    // sits at cells[i + 1].
    cells.push_back(draw_unknown());
    for (int i = 0; i < FLAG_CODE_COUNT; i++) {
        Cell cell;
        if (std::string(FLAG_CODES[i]) == "LAN") {
            cell = draw_lan();
        } else {
            // Each retry changes the seed text, "flag:AD:0" then "flag:AD:1", so the outcome is
            // the same on every run. A cell is compared with those before it, so a code inserted
            // early can alter later flags.
            for (int salt = 0;; salt++) {
                Rng rng(rng_seed(std::string("flag:") + FLAG_CODES[i] + ":" + std::to_string(salt)));
                cell = draw_flag(rng);
                bool taken = false;
                for (const Cell& other : cells) taken = taken || same_cell(cell, other);
                if (!taken) break;
            }
        }
        cells.push_back(cell);
        put_cell(atlas, i % FLAG_ATLAS_COLUMNS, i / FLAG_ATLAS_COLUMNS, cell);
    }
    // The last code, i = 250, lands in column 12 of row 17, so row 20 is free; it ends at pixel
    // row 251, inside the atlas.
    put_cell(atlas, FLAG_UNKNOWN_COLUMN, FLAG_UNKNOWN_ROW, cells[0]);
    if (!assetgen_make_dirs(out_dir + "/png/ui")) return false;
    if (!image_write_png(out_dir + "/png/ui/flags.png", atlas)) return false;
    log_info("assetgen: flag atlas with %d cells written", FLAG_CODE_COUNT + 1);
    return true;
}
