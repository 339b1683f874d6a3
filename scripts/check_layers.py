#!/usr/bin/env python3
"""Checks the layer rules of the source tree (CONVENTIONS.md).

    check_layers.py ROOT

Reads every source file and CMakeLists.txt under src/, the libraries
(base/, blockmap/, demo/, mapgen/, protocol/, sim/, uikit/), server/ and tools/. Prints one line per broken rule and exits with status 1 when there is
any:

- a room of src/ includes only its own headers, those of the rooms below it and
  the libraries; the libraries include nothing of ours but their own;
- GL and GLEW headers only in src/render, OpenAL and libsndfile only in
  src/sound, ENet only in src/net and server/, GLFW only in src/app;
- a room's library links only rooms below it, the libraries, and the system
  libraries its room may see;
- src/render calls only the game functions (those declared in src/game/*.h)
  that RENDER_MAY_CALL lists: the queries drawing needs and the start-up of
  the damage table. The game's stepping (tools, tool effects, remote guns)
  runs in the game step, never from drawing.

Tests are not checked: a test drives its subsystem with whatever it needs.
"""

import os
import re
import sys

# Who may include whom: every room may also include itself and the libraries.
ROOMS = {
    "core": [],
    "world": ["core"],
    "game": ["world", "core"],
    "render": ["game", "world", "core"],
    "sound": ["game", "world", "core"],
    "net": ["game", "world", "core"],
    "ui": ["net", "render", "sound", "game", "world", "core"],
    "app": ["ui", "net", "render", "sound", "game", "world", "core"],
}
LIBRARIES = ["base", "blockmap", "demo", "mapgen", "protocol", "sim", "uikit"]
# The libraries a library may use besides itself: the generators build maps.
LIBRARY_USES = {
    "mapgen": ["blockmap"],
}
# Top-level folders outside src/ and what of src/ they may include: the server
# and the tools stand on the libraries alone and carry nothing of the client.
OUTSIDE = {
    "server": [],
    "tools": [],
}

# System headers owned by one room each (first path component or file name).
SYSTEM_OWNERS = [
    (re.compile(r"^GL/"), "GL", ["src/render"]),
    (re.compile(r"^AL/"), "OpenAL", ["src/sound"]),
    (re.compile(r"^sndfile\.hh?$"), "libsndfile", ["src/sound"]),
    (re.compile(r"^enet/"), "ENet", ["src/net", "server"]),
    (re.compile(r"^GLFW/"), "GLFW", ["src/app"]),
]
# The same rule for the system libraries named in CMakeLists.txt.
LINK_OWNERS = [
    (re.compile(r"^(OpenGL::\w+|PkgConfig::GLEW)$"), "GL", ["src/render"]),
    (re.compile(r"^PkgConfig::(OPENAL|SNDFILE)$"), "OpenAL and libsndfile", ["src/sound"]),
    (re.compile(r"^PkgConfig::ENET$"), "ENet", ["src/net", "server"]),
    (re.compile(r"^PkgConfig::GLFW3$"), "GLFW", ["src/app"]),
]
# Our wrappers of system libraries, free for anyone.
SYSTEM_WRAPPERS = {"pm_lodepng"}

# The game functions drawing may call: what it reads of the game, and the
# damage table that the world pass's start-up creates.
RENDER_MAY_CALL = {
    "block_damage_init",
    "build_preview_target",
    "camera_box_visible",
    "camera_view",
    "gamestate_team_color",
    "gamestate_territory_count",
    "gamestate_world_shown",
    "player_hit_test",
    "spade_swing",
    "tools_holding_back",
    "weapon_stats",
}

SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def place_of(rel):
    """(kind, name) of a path relative to the root: ("room", "core"),
    ("library", "uikit"), ("outside", "tools") or (None, None)."""
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2 and parts[1] in ROOMS:
        return "room", parts[1]
    if parts[0] in LIBRARIES:
        return "library", parts[0]
    if parts[0] in OUTSIDE:
        return "outside", parts[0]
    return None, None


def allowed_rooms(kind, name):
    if kind == "room":
        return [name] + ROOMS[name]
    if kind == "outside":
        return OUTSIDE[name]
    return []


def describe(kind, name):
    rooms = allowed_rooms(kind, name)
    mine = "src/" + name if kind == "room" else name + "/"
    if kind == "library":
        uses = LIBRARY_USES.get(name, [])
        if uses:
            return "%s includes nothing of ours but its own headers and %s" % (mine, ", ".join(uses))
        return "%s includes nothing of ours but its own headers" % mine
    return "%s may include only %s and the libraries (%s)" % (
        mine, ", ".join(rooms) if rooms else "nothing of src/", ", ".join(LIBRARIES))


def target_of(root, rel_file, header):
    """Where a quoted include points: (kind, name) or ("own", None) for a
    header beside the file, (None, None) when it names nothing we know."""
    first = header.split("/")[0]
    if first in ROOMS:
        return "room", first
    if first in LIBRARIES:
        return "library", first
    if first in OUTSIDE:
        return "outside", first
    here = os.path.dirname(rel_file)
    beside = os.path.normpath(os.path.join(here, header))
    if os.path.exists(os.path.join(root, beside)):
        kind, name = place_of(beside.replace(os.sep, "/"))
        if (kind, name) == place_of(rel_file):
            return "own", None
        return kind, name
    return None, None


def check_includes(root, rel, problems):
    kind, name = place_of(rel)
    owner = "src/" + name if kind == "room" else name
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, header = m.groups()
            where = "%s:%d" % (rel, number)
            if bracket == "<":
                for pattern, what, owners in SYSTEM_OWNERS:
                    if pattern.search(header) and owner not in owners:
                        problems.append('%s: includes <%s>: %s headers belong to %s only' % (
                            where, header, what, " and ".join(owners)))
                continue
            to_kind, to_name = target_of(root, rel, header)
            if to_kind == "own":
                continue
            if to_kind is None:
                problems.append('%s: includes "%s", which is none of our headers' % (where, header))
                continue
            if to_kind == kind and to_name == name:
                continue
            if to_kind == "library" and (kind != "library" or to_name in LIBRARY_USES.get(name, [])):
                continue
            if to_kind == "room" and to_name in allowed_rooms(kind, name):
                continue
            problems.append('%s: includes "%s": %s' % (where, header, describe(kind, name)))


def code_only(text):
    """The text with comments, strings and character literals blanked, lines kept."""
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    return re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)


NOT_NAMES = {"static_assert", "sizeof", "alignof", "decltype", "alignas", "noexcept"}
TYPE_WORDS = {"void", "bool", "char", "int", "float", "double"}
CALL = re.compile(r"\b([A-Za-z_]\w*)\s*\(")


def declared_name(statement):
    """The function (or function pointer) a top-level statement declares, or None."""
    statement = re.sub(r"^\s*#[^\n]*", "", statement, flags=re.M)
    m = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", statement)
    if m:
        return m.group(1)
    for m in CALL.finditer(statement):
        if m.group(1) in NOT_NAMES:
            return None
        if m.group(1) not in TYPE_WORDS:
            return m.group(1)
    return None


def declared_functions(text):
    """Names of the functions a header declares at namespace level (not
    inside records or function bodies)."""
    names = set()
    depth, statement = 0, ""
    for ch in code_only(text):
        if ch == "{":
            if depth == 0:
                names.add(declared_name(statement))
            depth += 1
            statement = ""
        elif ch == "}":
            depth = max(0, depth - 1)
            statement = ""
        elif depth == 0:
            if ch == ";":
                names.add(declared_name(statement))
                statement = ""
            else:
                statement += ch
    names.discard(None)
    return names


def check_render_calls(root, game_functions, rel, problems):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        lines = code_only(f.read()).split("\n")
    for number, line in enumerate(lines, 1):
        for m in CALL.finditer(line):
            name = m.group(1)
            if name in game_functions and name not in RENDER_MAY_CALL:
                problems.append("%s:%d: calls %s, a game function drawing may not call "
                                "(the game step runs the game; RENDER_MAY_CALL lists what render may)" % (
                                    rel, number, name))


def cmake_links(text):
    """Every (target, [items]) of the target_link_libraries calls in text."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"target_link_libraries\s*\(([^)]*)\)", text):
        words = m.group(1).split()
        if words:
            yield words[0], [w for w in words[1:] if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]


def check_cmake(root, rel, problems):
    kind, name = place_of(rel)
    owner = "src/" + name if kind == "room" else name
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        text = f.read()
    for target, items in cmake_links(text):
        for item in items:
            for pattern, what, owners in LINK_OWNERS:
                if pattern.search(item) and owner not in owners:
                    problems.append("%s: %s links %s: %s belongs to %s only" % (
                        rel, target, item, what, " and ".join(owners)))
            m = re.match(r"^pm_(\w+)$", item)
            if not m or item in SYSTEM_WRAPPERS:
                continue
            other = m.group(1)
            if kind == "library":
                if other != name and other not in LIBRARY_USES.get(name, []):
                    problems.append("%s: %s links %s: %s/ uses nothing of ours" % (rel, target, item, name))
            elif other in ROOMS and other not in allowed_rooms(kind, name):
                problems.append("%s: %s links %s: %s" % (rel, target, item, describe(kind, name)))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    problems = []
    checked = 0
    tops = ["src"] + LIBRARIES + list(OUTSIDE)
    for top in tops:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for file in sorted(files):
                rel = os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")
                kind, _ = place_of(rel)
                if file.endswith(SOURCE_SUFFIXES):
                    if kind is None:
                        problems.append("%s: a source file outside every room of src/" % rel)
                        continue
                    check_includes(root, rel, problems)
                    checked += 1
                elif file == "CMakeLists.txt" and kind is not None:
                    check_cmake(root, rel, problems)
    game_functions = set()
    game_dir = os.path.join(root, "src", "game")
    if os.path.isdir(game_dir):
        for file in sorted(os.listdir(game_dir)):
            if file.endswith((".h", ".hpp")):
                with open(os.path.join(game_dir, file), encoding="utf-8", errors="replace") as f:
                    game_functions |= declared_functions(f.read())
    render_dir = os.path.join(root, "src", "render")
    if os.path.isdir(render_dir):
        for file in sorted(os.listdir(render_dir)):
            if file.endswith(SOURCE_SUFFIXES):
                check_render_calls(root, game_functions, "src/render/" + file, problems)
    for line in problems:
        print(line)
    if problems:
        print("%d layer rule(s) broken; see CONVENTIONS.md" % len(problems), file=sys.stderr)
        return 1
    print("layers: %d files keep the rules" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
