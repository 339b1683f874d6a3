#!/usr/bin/env python3
"""The layer checker against small trees: a tree that keeps the rules passes,
and each broken rule is reported at its line.

    check_layers_test.py path/to/check_layers.py
"""

import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

# A tree that keeps every rule: each file's path and content.
CLEAN = {
    "base/log.h": "#pragma once\n#include <cstdio>\n",
    "base/log.cpp": '#include "base/log.h"\n',
    "src/core/chat.h": '#pragma once\n#include "base/log.h"\n',
    "src/game/player.h": '#pragma once\n#include "base/log.h"\n#include "blockmap/blockmap.h"\n',
    "src/render/frame_draw.cpp": '#include "game/player.h"\n#include "uikit/uikit.h"\n#include <GL/glew.h>\n'
                                 "void view_model_draw() {\n    if (tools_holding_back()) return;\n"
                                 "    // tools_update() runs in the game step\n"
                                 '    log("tools_update()");\n}\n',
    # Queries drawing may call and stepping it may not, besides records and
    # hooks that look like neither.
    "src/game/weapon.h": "#pragma once\nstruct ToolState {\n    void (*on_fire)();\n    int reset(int);\n};\n"
                         "bool tools_holding_back();\nvoid tools_update();\n"
                         "extern void (*game_send)(int id, const void* payload);\n"
                         "static_assert(sizeof(ToolState) > 0);\n"
                         "inline bool player_alive(int id) { return id >= 0; }\n",
    "src/sound/sound.cpp": "#include <AL/al.h>\n#include <sndfile.h>\n",
    "src/net/network.cpp": "#include <enet/enet.h>\n",
    "src/app/window.cpp": '#include <GLFW/glfw3.h>\n#include "render/frame_draw.h"\n',
    "src/render/frame_draw.h": "#pragma once\n",
    "blockmap/blockmap.h": "#pragma once\n",
    "blockmap/blockmap.cpp": '#include "blockmap/blockmap.h"\n#include "blockmap_internal.h"\n',
    "blockmap/blockmap_internal.h": "#pragma once\n",
    "uikit/uikit.h": "#pragma once\n",
    "server/main.cpp": '#include "base/log.h"\n#include "blockmap/blockmap.h"\n#include <enet/enet.h>\n',
    "server/map.cpp": '#include "mapgen/mapgen.h"\n',
    "mapgen/mapgen.h": '#pragma once\n#include "blockmap/blockmap.h"\n',
    "mapgen/CMakeLists.txt": "target_link_libraries(pm_mapgen PUBLIC pm_blockmap)\n",
    "tools/assetgen/assetgen.cpp": '#include "assetgen.h"\n#include "base/log.h"\n',
    "tools/assetgen/assetgen.h": "#pragma once\n",
    "src/render/CMakeLists.txt": "add_library(pm_render STATIC world.cpp)\n"
                                 "target_link_libraries(pm_render PUBLIC pm_game pm_uikit\n"
                                 "  PRIVATE OpenGL::GL PkgConfig::GLEW pm_lodepng)\n",
    "src/app/CMakeLists.txt": "target_link_libraries(pm_app PUBLIC pm_ui PRIVATE PkgConfig::GLFW3)\n",
}

# One broken rule each: the file added to the clean tree, and what the report
# must say about it.
BROKEN = [
    ("src/core/config.cpp", '#include "sound/sound.h"\n', 'src/core/config.cpp:1: includes "sound/sound.h"'),
    ("src/game/camera.cpp", '#include <cmath>\n#include "render/frame_draw.h"\n', "src/game/camera.cpp:2:"),
    ("src/render/model.cpp", '#include "sound/sound.h"\n', "src/render may include only"),
    ("src/world/blocks.h", '#include "app/window.h"\n', "src/world may include only world, core"),
    ("src/core/x.cpp", '#include "../render/frame_draw.h"\n', 'includes "../render/frame_draw.h"'),
    ("src/ui/page.cpp", "#include <GL/gl.h>\n", "GL headers belong to src/render only"),
    ("src/game/player.cpp", "#include <AL/al.h>\n", "OpenAL headers belong to src/sound only"),
    ("src/render/texture.cpp", "#include <sndfile.h>\n", "libsndfile headers belong to src/sound only"),
    ("src/render/chunk.cpp", "#include <enet/enet.h>\n", "ENet headers belong to src/net and server only"),
    ("src/core/window.cpp", "#include <GLFW/glfw3.h>\n", "GLFW headers belong to src/app only"),
    ("server/world.cpp", "#include <GL/glew.h>\n", "server/world.cpp:1: includes <GL/glew.h>"),
    ("server/draw.cpp", '#include "render/frame_draw.h"\n', "server/ may include only nothing of src/"),
    ("server/art.cpp", '#include "tools/assetgen/assetgen.h"\n', "server/ may include only nothing of src/"),
    ("server/chat.cpp", '#include "core/chat.h"\n', "server/ may include only nothing of src/"),
    ("mapgen/net.cpp", '#include "protocol/protocol.h"\n', "mapgen/ includes nothing of ours but its own headers and blockmap"),
    ("base/CMakeLists.txt", "target_link_libraries(pm_base PUBLIC pm_blockmap)\n", "base/ uses nothing of ours"),
    ("uikit/uikit.cpp", '#include "base/log.h"\n', "uikit/ includes nothing of ours"),
    ("protocol/packet.cpp", '#include "blockmap/blockmap.h"\n', "protocol/ includes nothing of ours"),
    ("sim/move.cpp", "#include <AL/alc.h>\n", "sim/move.cpp:1: includes <AL/alc.h>"),
    ("tools/pitchmoor-map/tool.cpp", '#include "render/frame_draw.h"\n', "tools/ may include only nothing of src/"),
    ("src/core/chat.cpp", '#include "nowhere.h"\n', "none of our headers"),
    ("src/stray.cpp", "int x;\n", "src/stray.cpp: a source file outside every room"),
    ("src/game/CMakeLists.txt", "target_link_libraries(pm_game PUBLIC pm_world pm_render)\n",
     "pm_game links pm_render"),
    ("src/ui/CMakeLists.txt", "target_link_libraries(pm_ui PRIVATE\n  OpenGL::GL)\n",
     "GL belongs to src/render only"),
    ("src/core/CMakeLists.txt", "target_link_libraries(pm_core PRIVATE PkgConfig::GLFW3)\n",
     "GLFW belongs to src/app only"),
    ("blockmap/CMakeLists.txt", "target_link_libraries(pm_blockmap PUBLIC pm_core)\n",
     "blockmap/ uses nothing of ours"),
    ("src/render/effects_draw.cpp", '#include "game/weapon.h"\nvoid draw() {\n    tools_update ();\n}\n',
     "src/render/effects_draw.cpp:3: calls tools_update, a game function drawing may not call"),
    ("src/render/view.h", "inline void send() { game_send(1, nullptr); }\n",
     "src/render/view.h:1: calls game_send"),
    ("src/render/player_draw.cpp", "bool shown(int id) { return player_alive(id); }\n",
     "src/render/player_draw.cpp:1: calls player_alive"),
]


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def main():
    failures = []
    code, out = run(CLEAN)
    if code != 0:
        failures.append("clean tree rejected:\n" + out)
    for path, text, expected in BROKEN:
        tree = dict(CLEAN)
        tree[path] = text
        code, out = run(tree)
        if code != 1 or expected not in out:
            failures.append("%s: expected status 1 and '%s', got %d:\n%s" % (path, expected, code, out))
    for failure in failures:
        print(failure)
    print("%d of %d cases failed" % (len(failures), len(BROKEN) + 1))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
