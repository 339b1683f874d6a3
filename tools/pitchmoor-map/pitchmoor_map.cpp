// pitchmoor-map: inspect, re-encode, picture and generate 512 x 512 x 64 VXL maps.
#include "mapgen/mapgen.h"

#include "blockmap/blockmap.h"

#include <lodepng.h>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads VXL maps from files or generates them, then prints their counts, writes them out again or
// draws them from above. Commands that take a map file go through `decode`, which reads the bytes,
// measures them with `walk` and builds a BlockMap only when every column is present. A command
// frees its BlockMap as soon as it has what it needs from it. Exit statuses travel back through
// `run` to `main`, which still flushes standard output before returning: 0 for success, 1 for a
// failure while working, 2 for a wrong command line.
constexpr uint32_t SIZE = 512;
constexpr uint32_t DEPTH = 64;
constexpr const char* PROGRAM = "pitchmoor-map";

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: %s COMMAND ARGS\n"
                 "commands (all maps are 512 x 512 x 64 VXL):\n"
                 "  info FILE                 print the map's sizes and counts\n"
                 "  roundtrip IN OUT          decode IN, encode it to OUT, compare the bytes\n"
                 "  topdown IN OUT.png        write the overview picture (512 x 512 RGBA)\n"
                 "  generate KIND SEED OUT    write a generated map; KIND is playable (the\n"
                 "                            server's terrain), flat or terrain (the meshers'\n"
                 "                            test terrain, with floating islands), SEED a\n"
                 "                            number from 0 to 4294967295\n",
                 PROGRAM);
}

// Returns status 2, so that callers can pass it straight on as their own result.
int fail_usage(const char* message) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, message);
    usage(stderr);
    return 2;
}

// The largest a 512 x 512 x 64 map can be: each block of a column is
// described once, so a column holds at most 64 colours (256 bytes) and at most
// 65 span headers (260 bytes): 516 bytes for each of the 262 144 columns,
// 135 266 304 bytes in all (the encoder's own bound). Anything longer is no map.
constexpr size_t MAX_MAP_BYTES = size_t{SIZE} * SIZE * (8 * DEPTH + 4);

// Reads a whole map file. Only a regular file is opened (a FIFO would block,
// a device never ends), without blocking, and checked again once open, since
// the name may have changed hands in between.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    // Failures print their own message here, so callers only pass the false on. `out` holds the
    // whole file only when the result is true.
    struct stat named;
    if (stat(path, &named) != 0) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(named.st_mode)) {
        std::fprintf(stderr, "%s: cannot read '%s': not a regular file\n", PROGRAM, path);
        return false;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, path, std::strerror(errno));
        return false;
    }
    struct stat opened;
    // Device and inode together identify a file, so another regular file put under the same name
    // between the two calls is refused as well.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        std::fprintf(stderr, "%s: cannot read '%s': not a regular file\n", PROGRAM, path);
        close(fd);
        return false;
    }
    // Closes the descriptor and returns false, so both size checks can end the function with a
    // single return.
    auto too_large = [&](unsigned long long size) {
        std::fprintf(stderr, "%s: '%s' is %llu bytes or more, larger than any 512 x 512 x 64 map can be (%zu)\n",
                     PROGRAM, path, size, MAX_MAP_BYTES);
        close(fd);
        return false;
    };
    // Tested before the reserve below, so an oversized file is turned away without allocating
    // memory for it. A file of exactly MAX_MAP_BYTES passes.
    if (static_cast<unsigned long long>(opened.st_size) > MAX_MAP_BYTES)
        return too_large(static_cast<unsigned long long>(opened.st_size));
    out.clear();
    out.reserve(static_cast<size_t>(opened.st_size));
    // The file may grow while it is read: never more than a map can be.
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "%s: cannot read '%s': %s\n", PROGRAM, path, std::strerror(errno));
            close(fd);
            return false;
        }
        // Tested before the insert, so `out` never grows past the limit whatever size fstat
        // reported.
        if (out.size() + static_cast<size_t>(n) > MAX_MAP_BYTES) return too_large(out.size() + static_cast<size_t>(n));
        out.insert(out.end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}

// Writes bytes to a file, every write checked; a partial regular file is
// removed, so no cut picture or map is left looking whole.
bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, path, std::strerror(errno));
        return false;
    }
    // fwrite may only fill the stdio buffer, so the flush is needed to bring out errors such as a
    // full disk.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    // Saved at once, because fclose may change errno before the message is printed.
    int error = errno;
    // Closing can fail too. Its error is reported only if the writing went well; otherwise the
    // earlier error is the one to show.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return true;
    std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, path, std::strerror(error));
    struct stat info;
    // lstat does not follow links, so a symbolic link is left in place, and so is a device such as
    // /dev/full. Only a regular file is removed.
    if (lstat(path, &info) == 0 && S_ISREG(info.st_mode)) std::remove(path);
    return false;
}

// What a walk over the spans finds, using the decoder's own bounds rules.
struct Layout {
    uint64_t columns = 0;   // complete columns
    uint64_t spans = 0;     // spans of the complete columns
    size_t used = 0;        // bytes those columns occupy
    bool complete = false;  // all 512 x 512 columns present
};

// Steps from span to span without decoding colours. When the data runs out it returns early, and
// the layout then describes the whole columns before that point, with `used` as the offset where
// the unfinished one starts.
Layout walk(const std::vector<uint8_t>& data) {
    Layout layout;
    size_t pos = 0, length = data.size();
    while (layout.columns < static_cast<uint64_t>(SIZE) * SIZE) {
        uint64_t spans = 0;
        for (;;) {
            // `pos` never passes `length`, since each advance is checked first; that keeps this
            // unsigned subtraction from wrapping.
            if (length - pos < 4) return layout;
            const uint8_t* span = data.data() + pos;
            uint32_t n = span[0], s = span[1], e = span[2];
            // A nonzero n is the span's size in 4-byte words, header included: n = 5 means 20
            // bytes. The last span of a column has n = 0, so its size comes from its colour run: s
            // = 10 and e = 12 give 4 + 4 * 3 = 16 bytes. With e below s there are no colours, only
            // the 4-byte header.
            size_t extent = n ? 4 * static_cast<size_t>(n) : 4 + 4 * static_cast<size_t>(e >= s ? e - s + 1 : 0);
            if (extent > length - pos) return layout;
            spans++;
            if (n == 0) {
                pos += extent;
                break;
            }
            // A span with nonzero n is not the column's last, so another header has to fit after
            // it.
            if (length - pos - extent < 4) return layout;
            pos += extent;
        }
        // Totals change only once a column is finished, so spans of a cut-off column are not
        // counted.
        layout.columns++;
        layout.spans += spans;
        layout.used = pos;
    }
    layout.complete = true;
    return layout;
}

// On success the caller owns the map and must free it; on failure there is nothing for the caller
// to free. `data` keeps the file's bytes, which the commands use for sizes and for comparing.
bool decode(const char* path, std::vector<uint8_t>& data, BlockMap* map, Layout* layout_out = nullptr) {
    if (!read_file(path, data)) return false;
    Layout layout = walk(data);
    if (layout_out) *layout_out = layout;
    if (layout.complete) {
        // The walk has already shown that the columns are all there, so a failure here is reported
        // as lack of memory.
        if (blockmap_create(map, SIZE, SIZE, DEPTH, data.data(), data.size())) return true;
        blockmap_free(map);
        std::fprintf(stderr, "%s: out of memory decoding '%s'\n", PROGRAM, path);
        return false;
    }
    // Columns are stored row by row, so the number of complete ones locates the broken one: 1000
    // complete columns give x = 1000 % 512 = 488 and y = 1000 / 512 = 1.
    std::fprintf(stderr,
                 "%s: '%s' is not a valid 512 x 512 x 64 VXL map: the data ends inside column %llu "
                 "of %u (x %llu, y %llu, starting at byte %zu of %zu)\n",
                 PROGRAM, path, static_cast<unsigned long long>(layout.columns), SIZE * SIZE,
                 static_cast<unsigned long long>(layout.columns % SIZE),
                 static_cast<unsigned long long>(layout.columns / SIZE), layout.used, data.size());
    return false;
}

int cmd_info(const char* path) {
    std::vector<uint8_t> data;
    BlockMap map{};
    Layout layout;
    if (!decode(path, data, &map, &layout)) return 1;
    uint64_t solid = 0, entries = 0;
    // One bit per block, 32 to a word: 512 * 512 * 64 / 32 = 524288 words, whose set bits add up
    // to the solid blocks.
    size_t words = static_cast<size_t>(SIZE) * SIZE * DEPTH / 32;
    for (size_t i = 0; i < words; i++) solid += static_cast<uint64_t>(__builtin_popcount(map.solid[i]));
    // Chunks cover 16 x 16 columns, which makes 32 * 32 = 1024 of them.
    size_t chunks = (SIZE / 16) * (SIZE / 16);
    for (size_t i = 0; i < chunks; i++) entries += map.chunks[i].count;
    std::printf("width: %u\nheight: %u\ndepth: %u\n", map.width, map.height, map.depth);
    std::printf("solid_blocks: %llu\n", static_cast<unsigned long long>(solid));
    std::printf("coloured_entries: %llu\n", static_cast<unsigned long long>(entries));
    std::printf("columns: %llu\n", static_cast<unsigned long long>(layout.columns));
    std::printf("spans: %llu\n", static_cast<unsigned long long>(layout.spans));
    std::printf("bytes: %zu\n", data.size());
    // Bytes after the last column do not make a map invalid; they are only counted here.
    std::printf("trailing_bytes: %zu\n", data.size() - layout.used);
    blockmap_free(&map);
    return 0;
}

int cmd_roundtrip(const char* in, const char* out) {
    std::vector<uint8_t> data;
    BlockMap map{};
    if (!decode(in, data, &map)) return 1;
    size_t written = blockmap_write_file(&map, out);
    blockmap_free(&map);
    if (written == 0) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, out, std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> again;
    // Reads the written file back from disk, so the comparison covers what was really stored and
    // not just what was encoded.
    if (!read_file(out, again)) return 1;
    // If one file is a prefix of the other, the difference is reported at the shorter length: 100
    // bytes against 104 with the same beginning gives offset 100. Differing files still return 0;
    // the printed line carries the result.
    size_t common = data.size() < again.size() ? data.size() : again.size();
    size_t offset = 0;
    while (offset < common && data[offset] == again[offset]) offset++;
    if (offset == common && data.size() == again.size())
        std::printf("identical\n");
    else
        std::printf("different at offset %zu\n", offset);
    return 0;
}

int cmd_topdown(const char* in, const char* out) {
    std::vector<uint8_t> data;
    BlockMap map{};
    if (!decode(in, data, &map)) return 1;
    // Starts as all zeros, so pixels skipped in the loop stay fully transparent.
    std::vector<uint8_t> pixels(static_cast<size_t>(SIZE) * SIZE * 4, 0);
    for (uint32_t y = 0; y < SIZE; y++)
        for (uint32_t x = 0; x < SIZE; x++) {
            uint32_t color = 0;
            int z = 0;
            blockmap_column_top(&map, static_cast<int>(x), static_cast<int>(y), &color, &z);
            if (z >= static_cast<int>(DEPTH)) continue; // all air: transparent black
            // Four bytes per pixel, row by row: x = 3, y = 2 lands at (2 * 512 + 3) * 4 = 4108.
            uint8_t* p = &pixels[(static_cast<size_t>(y) * SIZE + x) * 4];
            // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7,
            // while the picture wants the bytes in the order R, G, B, A. 0x123456 becomes 0x12,
            // 0x34, 0x56, and alpha is always 255 here.
            p[0] = static_cast<uint8_t>(color >> 16);
            p[1] = static_cast<uint8_t>(color >> 8);
            p[2] = static_cast<uint8_t>(color);
            p[3] = 255;
        }
    blockmap_free(&map);
    std::vector<uint8_t> png;
    unsigned error = lodepng::encode(png, pixels, SIZE, SIZE);
    if (error) {
        std::fprintf(stderr, "%s: cannot encode '%s': %s\n", PROGRAM, out, lodepng_error_text(error));
        return 1;
    }
    return write_file(out, png) ? 0 : 1;
}

// Takes decimal digits only, so signs, spaces and empty text are refused. Leading zeros are fine:
// "007" is 7. `*seed` is written only on success.
bool parse_seed(const char* text, uint32_t* seed) {
    if (!*text) return false;
    uint64_t value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so the value never exceeds 4294967295 before the next
        // multiplication and cannot overflow 64 bits however long the text is. 4294967296 is
        // refused at its last digit.
        if (value > 0xFFFFFFFFull) return false;
    }
    *seed = static_cast<uint32_t>(value);
    return true;
}

int cmd_generate(const char* kind, const char* seed_text, const char* out) {
    uint32_t seed = 0;
    // Both arguments are checked before any work, so a mistyped command neither generates a map
    // nor touches OUT.
    if (std::strcmp(kind, "flat") != 0 && std::strcmp(kind, "terrain") != 0 && std::strcmp(kind, "playable") != 0)
        return fail_usage((std::string("unknown map kind '") + kind + "' (use playable, flat or terrain)").c_str());
    if (!parse_seed(seed_text, &seed))
        return fail_usage((std::string("bad seed '") + seed_text + "' (use a number from 0 to 4294967295)").c_str());
    BlockMap map{};
    if (!mapgen_generate(&map, kind, seed)) {
        std::fprintf(stderr, "%s: out of memory generating the map\n", PROGRAM);
        return 1;
    }
    size_t written = blockmap_write_file(&map, out);
    blockmap_free(&map);
    // A count of 0 bytes stands for failure, as in the roundtrip command.
    if (written == 0) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, out, std::strerror(errno));
        return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", out, written);
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) return fail_usage("no command given");
    std::string command = argv[1];
    // Arguments after the command name. The exact count is tested before argv is indexed, so no
    // command reads past the end.
    int args = argc - 2;
    if (command == "--help" || command == "-h" || command == "help") {
        usage(stdout);
        return 0;
    }
    if (command == "info") {
        if (args != 1) return fail_usage("info takes one FILE");
        return cmd_info(argv[2]);
    }
    if (command == "roundtrip") {
        if (args != 2) return fail_usage("roundtrip takes IN and OUT");
        return cmd_roundtrip(argv[2], argv[3]);
    }
    if (command == "topdown") {
        if (args != 2) return fail_usage("topdown takes IN and OUT.png");
        return cmd_topdown(argv[2], argv[3]);
    }
    if (command == "generate") {
        if (args != 3) return fail_usage("generate takes KIND, SEED and OUT");
        return cmd_generate(argv[2], argv[3], argv[4]);
    }
    return fail_usage(("unknown command '" + command + "'").c_str());
}

} // namespace

// Standard library failures (memory above all) end with a message and status
// 1, and so does output that could not be written.
int main(int argc, char** argv) {
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", PROGRAM);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, e.what());
        return 1;
    }
    // Printed text may sit in the stdio buffer until now, so a full disk or closed pipe might only
    // show at this flush. ferror also catches a write that failed earlier. Without this, lost
    // output could still end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the output: %s\n", PROGRAM, std::strerror(errno));
        return 1;
    }
    return status;
}
