// The program's icon for the desktop's menus: one built block under a team
// flag on a rounded sky tile, drawn at every size the icon theme asks
// for from one design in a 256-unit square, so small sizes stay sharp.

#include "assetgen.h"
#include "raster.h"

#include "base/log.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

Image draw_icon(int size) {
    Image img(size, size);
    const float k = static_cast<float>(size) / 256.0f;
    auto poly = [k](std::vector<std::pair<float, float>> points) {
        for (auto& [x, y] : points) x *= k, y *= k;
        return sdf_polygon(std::move(points));
    };
    // Sides thinner than a pixel vanish at 16 px; keep them visible.
    auto width = [k](float units) { return std::max(units * k, 0.6f); };

    Sdf tile = sdf_box(128 * k, 128 * k, 120 * k, 120 * k, 40 * k);
    image_fill(img, tile, rgba(58, 112, 196));
    image_fill(img, sdf_intersect(tile, sdf_box(128 * k, 196 * k, 128 * k, 60 * k)), rgba(92, 150, 222));

    Sdf top = poly({{128, 72}, {214, 118}, {128, 164}, {42, 118}});
    Sdf left = poly({{42, 118}, {128, 164}, {128, 238}, {42, 192}});
    Sdf right = poly({{128, 164}, {214, 118}, {214, 192}, {128, 238}});
    Sdf block = sdf_union(top, sdf_union(left, right));
    image_fill(img, block, rgba(22, 26, 40, 0.9f), width(6));
    image_fill(img, left, rgba(206, 128, 52));
    image_fill(img, right, rgba(156, 88, 34));
    image_fill(img, top, rgba(242, 178, 84));

    Sdf pole = sdf_segment(128 * k, 120 * k, 128 * k, 22 * k, width(5));
    Sdf flag = poly({{132, 24}, {200, 46}, {132, 70}});
    image_fill(img, sdf_union(pole, flag), rgba(22, 26, 40, 0.9f), width(5));
    image_fill(img, pole, rgba(236, 230, 214));
    image_fill(img, flag, rgba(60, 176, 60));
    return img;
}

} // namespace

bool icons_write(const std::string& icon_dir) {
    for (int size : ICON_SIZES) {
        std::string folder = icon_dir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        if (!assetgen_make_dirs(folder) || !image_write_png(folder + "/pitchmoor.png", draw_icon(size))) return false;
    }
    log_info("assetgen: %zu icon sizes written", std::size(ICON_SIZES));
    return true;
}
