#include "server/config_file.h"

#include "server/mode.h"

#include "base/file.h"
#include "base/utf8.h"

// Header-only and without exceptions: a bad file is an error value here, never a throw.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cstdio>
#include <unistd.h>

namespace {

struct Reader {
    std::string file;   // as given, for the messages
    std::string folder; // with its '/', or empty for the working directory
    std::string* error;

    bool fail(const toml::source_region& where, std::string_view key, const std::string& what) {
        *error = file + ":" + std::to_string(where.begin.line) + ": ";
        if (!key.empty()) *error += std::string(key) + ": ";
        *error += what;
        return false;
    }

    std::string resolve(const std::string& path) const {
        if (path.empty() || path[0] == '/' || folder.empty()) return path;
        return folder + path;
    }
};

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Appends the TOML escape of the UTF-8 character at s[*i] and moves *i to its
// last byte; false when the bytes there are not UTF-8.
bool escape_utf8(std::string_view s, size_t* i, std::string* out) {
    const size_t n = utf8_length(s, *i);
    if (n < 2) return false;
    const uint32_t code = utf8_code_point(s, *i, n);
    char escape[12];
    std::snprintf(escape, sizeof escape, code <= 0xFFFF ? "\\u%04X" : "\\U%08X", unsigned(code));
    out->append(escape);
    *i += n - 1;
    return true;
}

// The TOML parser tests characters it skips or records as possible spaces,
// and for most characters past ASCII that test reaches code it marks
// unreachable (undefined behaviour: a stray accent could bring the server
// down). So it is only ever given ASCII: characters past it, which TOML allows
// only in strings and comments, become escapes in strings (a literal string is
// written as the same basic string, since it has no escapes) and '?' in
// comments; anywhere else they are refused. Lines stay where they were, so the
// parser's line numbers hold. Returns 0, or the line of a refused character.
int toml_as_ascii(std::string_view s, std::string* out) {
    enum { PLAIN, COMMENT, BASIC, LITERAL, LONG_BASIC, LONG_LITERAL } in = PLAIN;
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3); // a byte order mark
    out->clear();
    out->reserve(s.size() + s.size() / 4);
    int line = 1;
    auto quotes = [&](size_t i, char q) {
        size_t n = 0;
        while (i + n < s.size() && s[i + n] == q) n++;
        return n;
    };
    // A quote opens a string only where TOML lets one start.
    auto opens_text = [&](size_t i) {
        return i == 0 || std::string_view(" \t\r\n=[{,.").find(s[i - 1]) != std::string_view::npos;
    };
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '\n') line++;
        bool wide = uint8_t(c) >= 0x80;
        switch (in) {
        case PLAIN:
            if (wide) return line;
            if (c == '#') {
                in = COMMENT;
            } else if ((c == '"' || c == '\'') && opens_text(i)) {
                bool long_text = quotes(i, c) >= 3;
                in = c == '"' ? (long_text ? LONG_BASIC : BASIC) : (long_text ? LONG_LITERAL : LITERAL);
                out->append(long_text ? 3 : 1, '"');
                if (long_text) i += 2;
                continue;
            }
            break;
        case COMMENT:
            if (c == '\n') in = PLAIN;
            if (wide) c = '?';
            break;
        case BASIC:
        case LONG_BASIC:
            if (wide) {
                if (!escape_utf8(s, &i, out)) return line;
                continue;
            }
            if (c == '\\' && i + 1 < s.size() && s[i + 1] != '\n' && s[i + 1] != '\r' && s[i + 1] != ' ' &&
                s[i + 1] != '\t') {
                // An escape: its second byte is never the text's end, nor past ASCII.
                out->push_back('\\');
                out->push_back(uint8_t(s[++i]) >= 0x80 ? '?' : s[i]);
                continue;
            }
            if (in == BASIC && (c == '"' || c == '\n')) in = PLAIN; // an unclosed one is the parser's to report
            if (in == LONG_BASIC && c == '"' && quotes(i, '"') >= 3) {
                size_t n = quotes(i, '"'); // up to two quotes before the last three are text
                out->append(n, '"');
                i += n - 1;
                in = PLAIN;
                continue;
            }
            break;
        case LITERAL:
        case LONG_LITERAL:
            if (wide) {
                if (!escape_utf8(s, &i, out)) return line;
                continue;
            }
            if (in == LITERAL && (c == '\'' || c == '\n')) {
                out->push_back(c == '\'' ? '"' : c);
                in = PLAIN;
                continue;
            }
            if (in == LONG_LITERAL && c == '\'' && quotes(i, '\'') >= 3) {
                size_t n = quotes(i, '\'');
                out->append(n - 3, '\'');
                out->append(3, '"');
                i += n - 1;
                in = PLAIN;
                continue;
            }
            if (c == '"' || c == '\\') out->push_back('\\');
            break;
        }
        out->push_back(c);
    }
    return 0;
}

// A map named in the file must be there at start: a typo should not wait for
// the rotation to reach it.
bool check_map(Reader& r, const toml::source_region& where, std::string_view key, std::string* map) {
    bool generated = false;
    uint32_t seed = 0;
    if (!rotation_entry_seed(*map, &generated, &seed))
        return r.fail(where, key, "'" + *map + "' is neither a map file nor generate:SEED with a seed from 0 to 4294967295");
    if (generated) return true;
    *map = r.resolve(*map);
    if (!readable(*map)) return r.fail(where, key, "cannot read map file '" + *map + "'");
    return true;
}

bool string_list(Reader& r, const toml::node& node, std::string_view key, std::vector<std::string>* out) {
    const toml::array* list = node.as_array();
    if (!list) return r.fail(node.source(), key, "needs a list of strings");
    out->clear();
    for (const toml::node& item : *list) {
        const auto* text = item.as_string();
        if (!text) return r.fail(item.source(), key, "needs a list of strings");
        out->push_back(text->get());
    }
    return true;
}

bool rotation_list(Reader& r, const toml::node& node, std::string_view key, std::vector<RotationEntry>* out) {
    const toml::array* list = node.as_array();
    if (!list) return r.fail(node.source(), key, "needs a list of maps (\"FILE.vxl\", \"generate:SEED\" or { map = ..., mode = ... })");
    out->clear();
    for (const toml::node& item : *list) {
        RotationEntry entry;
        if (const auto* text = item.as_string()) {
            entry.map = text->get();
        } else if (const toml::table* t = item.as_table()) {
            for (auto&& [k, v] : *t) {
                if (k == "map" && v.is_string()) {
                    entry.map = v.as_string()->get();
                } else if (k == "mode" && v.is_string()) {
                    entry.mode = v.as_string()->get();
                    if (!mode_named(entry.mode.c_str())) return r.fail(v.source(), key, "mode needs ctf or tc, not '" + entry.mode + "'");
                } else {
                    return r.fail(k.source(), key, "an entry has map (a string) and mode (ctf or tc), not '" + std::string(k.str()) + "'");
                }
            }
            if (entry.map.empty()) return r.fail(item.source(), key, "an entry needs its map");
        } else {
            return r.fail(item.source(), key, "needs a list of maps (\"FILE.vxl\", \"generate:SEED\" or { map = ..., mode = ... })");
        }
        if (!check_map(r, item.source(), key, &entry.map)) return false;
        out->push_back(std::move(entry));
    }
    return true;
}

// A key that is also a long option: its value is written as the command line
// would have it and applied by the same code, so both check it alike.
bool option_key(Reader& r, ServerOptions* o, const std::string& option, OptionValue kind, const toml::node& node,
                std::string_view key) {
    std::string text;
    const char* value = nullptr;
    switch (kind) {
    case OPTION_FLAG:
        if (!node.is_boolean()) return r.fail(node.source(), key, "needs true or false");
        if (!node.as_boolean()->get()) return true; // false: as if not given
        break;
    case OPTION_NUMBER:
        if (!node.is_integer()) return r.fail(node.source(), key, "needs a whole number");
        text = std::to_string(node.as_integer()->get());
        value = text.c_str();
        break;
    case OPTION_DECIMAL:
        if (!node.is_number()) return r.fail(node.source(), key, "needs a number");
        text = std::to_string(node.value<double>().value_or(0));
        value = text.c_str();
        break;
    case OPTION_TEXT:
        if (!node.is_string()) return r.fail(node.source(), key, "needs a string");
        text = node.as_string()->get();
        value = text.c_str();
        break;
    case OPTION_PORT:
        if (node.is_boolean()) {
            if (!node.as_boolean()->get()) {
                o->http_port = -1;
                return true;
            }
        } else if (node.is_integer()) {
            text = std::to_string(node.as_integer()->get());
            value = text.c_str();
        } else {
            return r.fail(node.source(), key, "needs a port number or true");
        }
        break;
    }
    if (option == "map" || option == "database" || option == "record") text = r.resolve(text), value = text.c_str();
    std::string why;
    if (!server_option_apply(o, option.c_str(), value, &why)) {
        // The option's own message, without the option's name: the key is named already.
        const std::string prefix = "--" + option + " ";
        if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
        return r.fail(node.source(), key, why);
    }
    if (option == "map" && !readable(o->map_path)) return r.fail(node.source(), key, "cannot read map file '" + o->map_path + "'");
    return true;
}

} // namespace

bool config_file_load(const std::string& path, ServerOptions* o, std::string* error) {
    Reader r{path, "", error};
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) r.folder = path.substr(0, slash + 1);
    if (!readable(path)) {
        *error = path + ": cannot read the configuration file";
        return false;
    }
    FileBuffer text;
    if (!file_try_load(path.c_str(), text)) {
        *error = path + ": cannot read the configuration file";
        return false;
    }
    std::string source;
    if (int line = toml_as_ascii(std::string_view(text.c_str(), text.size), &source)) {
        *error = path + ":" + std::to_string(line) +
                 ": characters past ASCII may stand only in quoted strings and comments, as UTF-8";
        return false;
    }
    toml::parse_result parsed = toml::parse(source, path);
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        *error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    const toml::table& table = parsed.table();
    const toml::node* map_node = nullptr;
    const toml::node* generate_node = nullptr;
    for (auto&& [k, node] : table) {
        const std::string key(k.str());
        std::string option = key;
        for (char& c : option)
            if (c == '_') c = '-';
        OptionValue kind;
        bool ok = true;
        if (key == "admin_passwords") {
            ok = string_list(r, node, key, &o->admin_passwords);
        } else if (key == "moderator_passwords") {
            ok = string_list(r, node, key, &o->moderator_passwords);
        } else if (key == "welcome") {
            if (node.is_string()) o->welcome = {node.as_string()->get()};
            else ok = string_list(r, node, key, &o->welcome);
        } else if (key == "rotation") {
            ok = rotation_list(r, node, key, &o->rotation);
        } else if (key == "log_chat") {
            if (!node.is_boolean()) return r.fail(node.source(), key, "needs true or false");
            o->log_chat = node.as_boolean()->get();
        } else if (key.find('-') == std::string::npos && server_option_kind(option.c_str(), &kind)) {
            ok = option_key(r, o, option, kind, node, key);
            if (key == "map") map_node = &node;
            if (key == "generate") generate_node = &node;
        } else {
            return r.fail(k.source(), "", "unknown key '" + key + "'");
        }
        if (!ok) return false;
    }
    if (map_node && generate_node)
        return r.fail(generate_node->source(), "generate", "map and generate exclude each other");
    o->config_path = path;
    std::string why;
    if (!server_options_check(*o, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}
