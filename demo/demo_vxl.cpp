// The map in keyframes: VXL bytes cut into their columns, and the columns of
// one map that differ from another's.
#include "demo/demo_bytes.h"

using namespace demo_detail;

// Gives one offset more than there are columns, so column c runs from offsets[c] to offsets[c +
// 1]. True means the data held exactly that many columns and nothing after them; on false the list
// is incomplete.
bool demo_vxl_columns(const uint8_t* vxl, size_t length, uint32_t columns, std::vector<uint32_t>* offsets) {
    offsets->clear();
    offsets->reserve(size_t(columns) + 1);
    if (length > DEMO_LENGTH_LIMIT) return false;
    size_t at = 0;
    for (uint32_t c = 0; c < columns; c++) {
        offsets->push_back(uint32_t(at));
        // Spans until the last one (N = 0), which holds only its top colours.
        for (;;) {
            if (length - at < 4) return false;
            const uint32_t n = vxl[at], s = vxl[at + 1], e = vxl[at + 2];
            // With n above 0 the span takes n four-byte words. With n at 0, s = 10 and e = 12 make
            // 4 + 4 * 3 = 16 bytes, while e below s leaves just the 4-byte head.
            const size_t extent = n ? 4 * size_t(n) : 4 + 4 * size_t(e >= s ? e - s + 1 : 0);
            // Keeps at from passing length, which the subtraction above relies on.
            if (extent > length - at) return false;
            at += extent;
            if (n == 0) break;
        }
    }
    offsets->push_back(uint32_t(at));
    return at == length;
}

// Lists each changed column as its number, its new length and its bytes. Both offset lists must
// come from maps with the same number of columns.
void demo_delta_make(const uint8_t* base, const std::vector<uint32_t>& base_columns, const uint8_t* current,
                     const std::vector<uint32_t>& current_columns, std::vector<uint8_t>* delta) {
    delta->clear();
    Out o{*delta};
    // Holds the place of the count, which is known only after the loop.
    o.u32(0);
    uint32_t count = 0;
    const size_t columns = base_columns.size() - 1;
    for (size_t c = 0; c < columns; c++) {
        const uint32_t b0 = base_columns[c], b1 = base_columns[c + 1];
        const uint32_t c0 = current_columns[c], c1 = current_columns[c + 1];
        // Lengths are compared first, so memcmp never runs past the shorter column.
        if (b1 - b0 == c1 - c0 && std::memcmp(base + b0, current + c0, b1 - b0) == 0) continue;
        o.u32(uint32_t(c));
        o.u32(c1 - c0);
        o.bytes(current + c0, c1 - c0);
        count++;
    }
    // Lowest byte first, as in.u32() must read it back: a count of 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; i++) (*delta)[size_t(i)] = uint8_t(count >> (8 * i));
}

bool demo_delta_apply(const uint8_t* base, const std::vector<uint32_t>& base_columns, const uint8_t* delta,
                      size_t delta_length, std::vector<uint8_t>* out, std::string* error) {
    In in{delta, delta_length};
    const uint32_t count = in.u32();
    const size_t columns = base_columns.size() - 1;
    out->clear();
    out->reserve(base_columns.back() + delta_length);
    size_t next = 0; // the first base column not yet copied
    std::vector<uint32_t> one;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t column = in.u32();
        const uint32_t length = in.u32();
        // Columns must come in rising order without repeats: after column 5, next is 6 and another
        // 5 is refused. The copy below depends on this, as it never goes back.
        if (!in.ok || column >= columns || column < next || !in.have(length)) {
            *error = "a map change list is malformed (column " + std::to_string(column) + ")";
            return false;
        }
        // Each column must be one whole column, or the map would shift.
        if (!demo_vxl_columns(delta + in.at, length, 1, &one)) {
            *error = "a changed map column " + std::to_string(column) + " is not one VXL column";
            return false;
        }
        // Copies the unchanged run before this column. With next at 3 and column at 7, base
        // columns 3 to 6 are copied; when the two are equal nothing is.
        out->insert(out->end(), base + base_columns[next], base + base_columns[column]);
        out->insert(out->end(), delta + in.at, delta + in.at + length);
        in.at += length;
        next = size_t(column) + 1;
    }
    if (!in.done()) {
        *error = "a map change list has bytes after its last column";
        return false;
    }
    // Copies the rest of the base. With a count of 0 that is the whole map, and after a change to
    // the last column it is empty.
    out->insert(out->end(), base + base_columns[next], base + base_columns[columns]);
    return true;
}

// Turns free text into a file name: "a/../b.vxl" becomes "a_b.vxl", because the slashes and
// misplaced dots fold into one underscore. Text with nothing usable gives "unnamed".
std::string demo_safe_name(const std::string& text, size_t limit) {
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) break;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        char k = keep ? c : '_';
        // A dot only between other characters: no hidden files, no "..".
        const bool after_word = !out.empty() && out.back() != '_' && out.back() != '.' && out.back() != '-';
        if (k == '.' && !after_word) k = '_';
        // One separator for a run of replaced characters.
        if (k == '_' && !out.empty() && out.back() == '_') continue;
        out.push_back(k);
    }
    while (!out.empty() && (out.back() == '_' || out.back() == '.')) out.pop_back();
    while (!out.empty() && out.front() == '_') out.erase(out.begin());
    return out.empty() ? std::string("unnamed") : out;
}
