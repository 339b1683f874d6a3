#include "base/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room kept below the limit for the line that says the file is full.
constexpr size_t FILE_NOTICE_RESERVE = 256;

struct LoggerState {
    std::mutex lock;
    std::atomic<int> threshold{LOG_INFO};
    FILE* file = nullptr;
    size_t file_limit = LOG_FILE_LIMIT;
    size_t file_bytes = 0; // the file's size: what earlier runs left plus what this one wrote
    bool file_full = false;
};

LoggerState& logger() {
    static LoggerState state;
    return state;
}

const char* const LEVEL_NAMES[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
// ANSI equivalents of bright green, bright cyan, bright green, dark yellow, bright red, bright red.
const char* const LEVEL_COLORS[] = {"\x1b[92m", "\x1b[96m", "\x1b[92m", "\x1b[33m", "\x1b[91m", "\x1b[91m"};
const char* const COLOR_TIME = "\x1b[37m";
const char* const COLOR_SOURCE = "\x1b[90m";
const char* const COLOR_RESET = "\x1b[0m";

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

void log_set_threshold(int level) {
    logger().threshold = level;
}

int log_threshold() {
    return logger().threshold;
}

void log_set_file(FILE* file) {
    std::lock_guard<std::mutex> guard(logger().lock);
    // Each line reaches the file as it is logged, so a crash or a kill keeps
    // everything up to its last moment.
    if (file) std::setvbuf(file, nullptr, _IOLBF, 0);
    LoggerState& state = logger();
    state.file = file;
    // The day's file is appended to by every run of that day.
    struct stat info;
    state.file_bytes = file && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)
                           ? static_cast<size_t>(info.st_size)
                           : 0;
    state.file_full = state.file_bytes + FILE_NOTICE_RESERVE >= state.file_limit;
}

void log_set_file_limit(size_t bytes) {
    std::lock_guard<std::mutex> guard(logger().lock);
    LoggerState& state = logger();
    state.file_limit = bytes;
    state.file_full = state.file_bytes + FILE_NOTICE_RESERVE >= state.file_limit;
}

void log_close_file() {
    std::lock_guard<std::mutex> guard(logger().lock);
    if (logger().file) {
        std::fclose(logger().file);
        logger().file = nullptr;
    }
}

FILE* log_open_day_file(const char* folder, const char* prefix, time_t now) {
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    std::string path = folder && *folder ? std::string(folder) + "/" : std::string();
    path += std::string(prefix ? prefix : "") + name;
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        log_warn("Could not open the log file '%s': %s; logging to the console only", path.c_str(),
                 std::strerror(errno));
    log_set_file(file);
    return file;
}

void log_flush() {
    std::lock_guard<std::mutex> guard(logger().lock);
    if (logger().file) std::fflush(logger().file);
    std::fflush(stderr);
}

void log_message(int level, const char* file, int line, const char* format, ...) {
    LoggerState& state = logger();
    if (level < state.threshold) return;
    if (level < LOG_TRACE) level = LOG_TRACE;
    if (level > LOG_FATAL) level = LOG_FATAL;

    // Formatted once for both outputs (and so that its length is known).
    char small[512];
    std::unique_ptr<char[]> large;
    const char* text = small;
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        small[0] = 0;
        length = 0;
    } else if (static_cast<size_t>(length) >= sizeof small) {
        large = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
        va_start(args, format);
        std::vsnprintf(large.get(), static_cast<size_t>(length) + 1, format, args);
        va_end(args);
        text = large.get();
    }

    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const char* source = base_name(file ? file : "?");
    const char* name = LEVEL_NAMES[level];

    std::lock_guard<std::mutex> guard(state.lock);

    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    bool colored = isatty(STDERR_FILENO);
    if (colored) {
        std::fprintf(stderr, "%s%s %s%-6s%s%s:%d: %s%s\n", COLOR_TIME, clock, LEVEL_COLORS[level], name,
                     COLOR_SOURCE, source, line, COLOR_RESET, text);
    } else {
        std::fprintf(stderr, "%s %-6s%s:%d: %s\n", clock, name, source, line, text);
    }

    if (state.file && !state.file_full) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        char head[64 + 256];
        const int head_length = std::snprintf(head, sizeof head, "%s %-5s %s:%d: ", stamp, name, source, line);
        const size_t total = static_cast<size_t>(head_length > 0 ? head_length : 0) + static_cast<size_t>(length) + 1;
        // A flood of messages must not fill the disk: the file stops at its
        // limit, with one line saying so; the console still gets everything.
        if (state.file_bytes + total + FILE_NOTICE_RESERVE > state.file_limit) {
            const int n = std::fprintf(state.file,
                                       "%s %-5s %s:%d: The log file has reached its limit of %zu bytes; later "
                                       "messages go to the console only\n",
                                       stamp, LEVEL_NAMES[LOG_WARN], base_name(__FILE__), __LINE__, state.file_limit);
            if (n > 0) state.file_bytes += static_cast<size_t>(n);
            state.file_full = true;
        } else {
            std::fputs(head, state.file);
            std::fputs(text, state.file);
            std::fputc('\n', state.file);
            state.file_bytes += total;
        }
    }
}

void fatal_out_of_memory(const char* file, const char* function, int line) {
    log_message(LOG_FATAL, file, line, "Critical error: memory allocation failed (%s:%d)", function, line);
    log_flush();
    std::exit(1);
}

namespace {

// The standard library's containers allocate too: memory running out there
// ends the program by the same convention, never by an uncaught bad_alloc.
void out_of_memory_handler() {
    fatal_out_of_memory(__FILE__, "operator new", __LINE__);
}

[[maybe_unused]] const bool memory_handler_installed = (std::set_new_handler(out_of_memory_handler), true);

} // namespace
