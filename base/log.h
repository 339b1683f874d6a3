#pragma once
// Logging to standard error (coloured on a terminal) and to the day's log file.
// Thread-safe: every message is written atomically to both outputs.

#include <cstddef>
#include <cstdio>
#include <ctime>

enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

// Messages below the threshold are dropped without taking the lock.
void log_set_threshold(int level);
int log_threshold();

// The log file receives a copy of every message; none (nullptr) means console only.
// The stream is made line-buffered, so it must not have been written yet; every
// message is in the file when log_message returns. The logger does not own the
// stream's lifetime beyond closing it in log_close_file.
// Its size when set (what earlier runs of the day left in it) counts towards
// the file's limit.
void log_set_file(FILE* file);
// The log file never grows past this many bytes: once a message would take it
// there, one warning line says so and later messages reach the console only
// (until the next log_set_file). No flood can fill the disk through the log.
constexpr size_t LOG_FILE_LIMIT = 8u << 20;
// Another limit for the current and later files (tests); LOG_FILE_LIMIT by default.
void log_set_file_limit(size_t bytes);
void log_close_file();
// Opens "<folder>/<prefix>%m-%d-%Y.log" (the local date of `now`; an empty
// folder is the working folder) for appending and makes it the log file. When
// it cannot be opened, warns and keeps to the console. Returns the file opened
// (null when none): the caller that opens another day's later closes it then.
FILE* log_open_day_file(const char* folder, const char* prefix, time_t now);
void log_flush();

// One message, never with a trailing newline in the format. `file` is the caller's
// source file; only its base name is printed.
void log_message(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define log_trace(...) log_message(LOG_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_message(LOG_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define log_info(...) log_message(LOG_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_message(LOG_WARN, __FILE__, __LINE__, __VA_ARGS__)
#define log_error(...) log_message(LOG_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_message(LOG_FATAL, __FILE__, __LINE__, __VA_ARGS__)

// The exhausted-memory convention: logs "Critical error: memory allocation failed
// (function:line)" at the fatal level, flushes and exits with status 1. It is
// also the handler of operator new, so a failed allocation in a standard
// container ends the program the same way (with "operator new").
[[noreturn]] void fatal_out_of_memory(const char* file, const char* function, int line);

#define PM_OUT_OF_MEMORY() fatal_out_of_memory(__FILE__, __func__, __LINE__)
// Ends the process with the convention above when `ptr` is null.
#define PM_CHECK_ALLOC(ptr)                                  \
    do {                                                     \
        if (!(ptr)) fatal_out_of_memory(__FILE__, __func__, __LINE__); \
    } while (0)
