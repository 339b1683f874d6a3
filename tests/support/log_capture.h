/*
 * Hands the logger a temporary file and reads it back on demand. If that file cannot be made, the
 * text is empty.
 */
#pragma once
// Captures every log line written while it lives (through the log file hook).

#include "base/log.h"

#include <cstdio>
#include <string>

class LogCapture {
  public:
    LogCapture() : file_(std::tmpfile()) { log_set_file(file_); }
    // Unhooks the file before closing it, so the logger never holds a closed one.
    ~LogCapture() {
        log_set_file(nullptr);
        if (file_) std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Reads to the end, which leaves the position where later log lines append.
    std::string text() {
        std::string out;
        if (!file_) return out;
        std::fflush(file_);
        std::rewind(file_);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, got);
        return out;
    }
    bool contains(const std::string& needle) { return text().find(needle) != std::string::npos; }

  private:
    FILE* file_;
};
