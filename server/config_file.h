#pragma once
// The server's configuration file: TOML whose keys are the long options of
// the command line with '_' for '-' (port, name, max_players, bind, http, ...)
// and the settings only a file holds (admin_passwords, moderator_passwords,
// rotation, welcome, log_chat, and the rest that server/options.h lists).
// Relative paths in it (map, database, rotation maps) are taken from the
// file's own folder. Main thread only.

#include "server/options.h"

#include <string>

// Reads the file at path over *options (defaults, usually) and records path in
// options->config_path. False, with "FILE:LINE: KEY: what is wrong" in *error,
// for a file that cannot be read or parsed, an unknown key, a value of the
// wrong type or range, both map and generate, or a map file (of `map` or of a
// rotation entry) that cannot be read.
bool config_file_load(const std::string& path, ServerOptions* options, std::string* error);
