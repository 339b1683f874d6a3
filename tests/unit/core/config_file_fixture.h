#pragma once
// A config.ini of the test's own in a scratch folder, with the settings at
// their defaults around each test.

#include "core/config.h"

#include "unit/core/core_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace core_test {

class ConfigFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path;

    void SetUp() override {
        path = dir.file("config.ini");
        config_path = path.c_str();
        config_defaults(settings);
    }
    void TearDown() override {
        config_path = "config.ini";
        config_defaults(settings);
    }
    // Writes `text` as the file and reads it as the program does at start-up.
    void load(const std::string& text) {
        write_file(path, text);
        config_defaults(settings);
        config_reload();
    }
};

} // namespace core_test
