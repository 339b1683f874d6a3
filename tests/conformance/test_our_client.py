"""The pitchmoor client joining an independent server of the protocol.

`MiniServer` is a game server of our own, written from the packet layouts: it
takes one client, sends the map start, a small map of its own (flat ground
with a grid of pillars) in chunks, the state data of a capture-the-flag
game, answers the join request with a create-player and sends world updates.
The real client runs in an Xvfb display of the test's own, where xdotool
presses its team and weapon keys.
"""

import math
import random
import re
import shutil
import time
import unittest
import zlib

import peer
from peer import encode, wait

ADDRESS = "127.0.0.3"
LOCAL_ID = 5
REMOTE_ID = 7
SPAWN = (260.5, 260.5, 57.0)  # above flat ground (top at z = 60), between pillars
CHALLENGE = b"\x01\x02conformance\xff"
SERVER_EXTENSIONS = [(0x00, 1), (0xC0, 1)]
GREY = 0x55  # a built block's colour: the same in any byte order


def ground(x, y):
    return 50 if x % 64 < 3 and y % 64 < 3 else 60


MAP = peer.vxl_heightmap(ground)
COMPRESSED = zlib.compress(MAP, 9)
HAVE_XDOTOOL = shutil.which("xdotool") is not None


class MiniServer:
    """Serves one join of `vxl` (our map by default). `reliable=False` sends
    every packet unreliable (chunks stay below the MTU so that ENet keeps
    them unreliable); `refuse` lists connection data (protocol versions) it
    closes at once with code 3, "Wrong protocol", then services nothing for
    `pause_after_refusal` seconds; `short_start` sends the map start without
    CRC-32 and name."""

    def __init__(self, reliable=True, refuse=(), chunk=1000, vxl=MAP, short_start=False, pause_after_refusal=0.0):
        self.reliable = reliable
        self.refuse = refuse
        self.pause_after_refusal = pause_after_refusal
        self.chunk = chunk
        self.vxl = vxl
        self.compressed = COMPRESSED if vxl is MAP else zlib.compress(vxl, 1)
        self.short_start = short_start
        self.client = None
        self.join = None
        self.host = peer.GameServer(ADDRESS, 2, on_connect=self.on_connect, on_receive=self.on_receive)
        self.order = []  # names of what the client sent, in order

    def send(self, data):
        self.host.send(self.client, data, self.reliable)

    def on_connect(self, client, version):
        if version in self.refuse:
            client.disconnect(3)
            self.host.host.flush()
            time.sleep(self.pause_after_refusal)
            return
        self.client = client
        self.send(encode("version_request"))
        self.send(encode("ext_info", extensions=SERVER_EXTENSIONS))
        self.send(encode("handshake_init", data=CHALLENGE))
        if self.short_start:
            self.send(encode("map_start", size=len(self.compressed)))
        else:
            self.send(encode("map_start", size=len(self.compressed), crc=zlib.crc32(self.vxl), map_name="conformance"))
        for at in range(0, len(self.compressed), self.chunk):
            self.send(encode("map_chunk", data=self.compressed[at:at + self.chunk]))
            self.host.host.flush()
        self.send(encode("state_data", player=LOCAL_ID, team_a=("Blue", (255, 0, 0)),
                         team_b=("Green", (0, 255, 0))))

    def on_receive(self, client, got):
        self.order.append(got.name or "undecodable")
        if got.name == "existing_player" and self.join is None:
            self.join = got.packet
            self.send(encode("create_player", player=LOCAL_ID, weapon=got.packet.weapon, team=got.packet.team,
                             x=SPAWN[0], y=SPAWN[1], z=SPAWN[2], name=got.packet.name))

    def errors(self):
        return ["%s: %r" % (got.error, got.data[:16]) for _, got in self.host.inbox if got.error]

    def after_join(self, name):
        """The client's packets `name` sent after its join request."""
        names = [got.name for _, got in self.host.inbox]
        start = names.index("existing_player") if "existing_player" in names else len(names)
        return [got.packet for _, got in self.host.inbox[start:] if got.name == name]

    def close(self):
        self.host.close()


class OurClientTest(unittest.TestCase):

    def setUp(self):
        self.binary = peer.env_path("PM_CLIENT_BINARY")
        self.display = peer.Display()
        self.servers = []
        self.game = None

    def tearDown(self):
        if self.game:
            self.game.stop()
            # CTest shows this only when the test fails.
            print("--- client log (last lines) ---\n" + "\n".join(self.game.log().splitlines()[-40:]))
        for server in self.servers:
            server.close()
        self.display.stop()

    def start(self, **options):
        server = MiniServer(**options)
        self.servers.append(server)
        self.game = peer.ClientProcess(self.binary, self.display, "%s:%d" % (ADDRESS, server.host.port))
        return server

    def until_logged(self, text, timeout=15):
        return wait(lambda: text in self.game.log() or not self.game.running(), timeout) and text in self.game.log()

    def choose(self, server, team_key, weapon_key):
        """Presses the team and weapon keys once the team screen is up;
        returns the join request the server got."""
        self.assertTrue(self.until_logged("map data was"), "the state data was never applied")
        wait(None, 0.5)
        self.display.keys(team_key, weapon_key)
        self.assertTrue(wait(lambda: server.join is not None, 5), "no join request after the team and weapon keys")
        return server.join

    def assertStillConnected(self, server):
        self.assertTrue(self.game.running(), "the client quit")
        self.assertEqual(server.host.disconnects, [], "the client left")
        self.assertEqual(server.errors(), [], "the client sent packets off their layout")

    def assertAnswers(self, server):
        """The answers any client owes before it joins."""
        self.assertTrue(wait(lambda: server.host.received("map_cached") and server.host.received("version_response")
                             and server.host.received("ext_info") and server.host.received("handshake_return"), 15),
                        "missing answers; got %s" % server.order)
        version = server.host.received("version_response")[0]
        self.assertEqual((version.major, version.minor, version.revision), (0, 1, 5))
        self.assertTrue(chr(version.client).isalpha() and version.client < 128)
        self.assertNotIn("\0", version.text)
        self.assertRegex(version.text, r" [0-9a-f]{7}$")
        self.assertEqual(server.host.received("ext_info")[0].raw, bytes.fromhex("3c040001c001c101c201"))
        self.assertEqual(server.host.received("handshake_return")[0].data, CHALLENGE)
        self.assertEqual(server.host.received("map_cached")[0].cached, 0, "a map of our own cannot be cached")

    @unittest.skipUnless(HAVE_XDOTOOL, "xdotool (Debian's xdotool) is needed to press the team and weapon keys")
    def test_joins_plays_and_keeps_the_map(self):
        server = self.start()
        self.assertAnswers(server)
        self.assertEqual(server.host.connects[0][1], 3, "first attempt must use version 3")
        join = self.choose(server, "2", "3")
        self.assertEqual((join.player, join.team, join.weapon, join.tool, join.kills),
                         (LOCAL_ID, peer.TEAM_B, peer.SHOTGUN, peer.GUN, 0))
        self.assertEqual(join.name, "Conformer", "not the name setting")
        self.assertEqual(len(join.raw), 13 + len("Conformer"))
        before = server.order[:server.order.index("existing_player")]
        self.assertTrue(set(before) <= {"version_response", "ext_info", "handshake_return", "map_cached"},
                        "sent before joining: %s" % before)

        # Spawned facing -x (team B): the first reports are the spawn, in the wire's frame.
        self.assertTrue(wait(lambda: server.after_join("position_data") and server.after_join("orientation_data"), 5))
        first = server.after_join("position_data")[0]
        self.assertLess(math.dist((first.x, first.y, first.z), SPAWN), 1.0, first)
        look = server.after_join("orientation_data")[0]
        self.assertLess(math.dist((look.x, look.y, look.z), (-1.0, 0.0, 0.0)), 0.01, look)

        self.display.hold("w", 1.6)
        wait(None, 1.2)
        self.assertIn(1, [p.key_bits & 1 for p in server.after_join("input_data")], "no forward key sent")
        last = server.after_join("position_data")[-1]
        self.assertLess(last.x, SPAWN[0] - 1.0, "walking forward did not move the reported position along -x")
        self.assertLess(abs(last.y - SPAWN[1]), 0.5)
        self.assertTrue(57.0 <= last.z < 60.0, "not standing on the ground (z %.2f)" % last.z)

        # Another player: its spawn, world updates of both forms, a chat line, two block edits.
        server.send(encode("create_player", player=REMOTE_ID, weapon=peer.RIFLE, team=peer.TEAM_A,
                           x=250.5, y=250.5, z=57.0, name="Remote"))
        server.send(encode("set_color", player=REMOTE_ID, blue=GREY, green=GREY, red=GREY))
        entries = {REMOTE_ID: (251.5, 250.5, 57.7, 1.0, 0.0, 0.0), LOCAL_ID: (1.0, 1.0, 1.0, 0.0, 0.0, 1.0)}
        server.send(encode("world_update", entries=entries, form=25))
        server.send(encode("world_update", entries=entries, form=24))
        server.send(encode("chat_in", player=REMOTE_ID, kind=0, text="hello client"))
        server.send(encode("block_action", player=REMOTE_ID, action=peer.BUILD, x=262, y=262, z=59))
        server.send(encode("block_action", player=REMOTE_ID, action=peer.DESTROY, x=270, y=270, z=60))
        self.assertTrue(self.until_logged("Remote joined the Blue team", 5))
        self.assertTrue(self.until_logged("hello client", 5), "the chat line was not shown")
        wait(None, 1.0)

        # The map the client holds, saved by its own key, is ours with the two edits.
        self.assertHeldMap(edited_map())
        # Still standing where the world update of the local slot could not move it.
        self.assertGreater(server.after_join("position_data")[-1].x, 100.0)
        self.assertStillConnected(server)

    def assertHeldMap(self, expected, tries=10):
        """Presses the map-save key until the file the client writes is
        `expected` (it installs a map a moment after the state data)."""
        held = None
        for _ in range(tries):
            saves = self.game.log().count("Saved map as")
            self.display.keys("F9")
            self.assertTrue(wait(lambda: self.game.log().count("Saved map as") > saves, 5),
                            "the map-save key saved nothing")
            name = re.findall(r"Saved map as (vxl/\d+\.vxl)", self.game.log())[-1]
            with open(self.game.path(name), "rb") as saved:
                held = saved.read()
            if held == expected:
                return
            wait(None, 0.5)
        self.assertEqual(len(held), len(expected), "the map the client holds is not the map it was sent")
        self.assertEqual(held, expected, "the map the client holds is not the map it was sent")

    @unittest.skipUnless(HAVE_XDOTOOL, "xdotool (Debian's xdotool) is needed to press the team and weapon keys")
    def test_joins_a_server_that_sends_everything_unreliably(self):
        server = self.start(reliable=False)
        self.assertAnswers(server)
        self.assertTrue(self.until_logged("map data was %d bytes" % len(COMPRESSED)), "the map did not all arrive")
        join = self.choose(server, "1", "2")
        self.assertEqual((join.team, join.weapon), (peer.TEAM_A, peer.SMG))
        self.assertTrue(wait(lambda: server.after_join("position_data") and server.after_join("orientation_data"), 5),
                        "no position or orientation after an unreliable create-player")
        first = server.after_join("position_data")[0]
        self.assertLess(math.dist((first.x, first.y, first.z), SPAWN), 1.0, first)
        look = server.after_join("orientation_data")[0]
        self.assertLess(math.dist((look.x, look.y, look.z), (1.0, 0.0, 0.0)), 0.01, look)
        wait(None, 1.0)
        self.assertStillConnected(server)

    @unittest.skipUnless(HAVE_XDOTOOL, "xdotool (Debian's xdotool) is needed to press the map-save key")
    def test_takes_a_map_in_one_piece_after_a_short_map_start(self):
        # Random colours keep the stream above 1 MiB, so one piece outgrows
        # any first buffer and the inflated map needs several.
        vxl = rough_map()
        server = self.start(short_start=True, vxl=vxl, chunk=1 << 24)
        self.assertGreater(len(server.compressed), 1 << 20)
        self.assertTrue(self.until_logged("map data was %d bytes" % len(server.compressed), 20),
                        "the map did not all arrive")
        self.assertEqual(server.host.received("map_cached"), [], "a cache answer to a map start without CRC-32")
        self.assertHeldMap(vxl)
        self.assertStillConnected(server)

    @unittest.skipUnless(HAVE_XDOTOOL, "xdotool (Debian's xdotool) is needed to join and to fire")
    def test_world_updates_place_the_player_it_shoots_at(self):
        # The client's own shot test finds a remote player only where the
        # world update put it: a hit packet for it proves the entry was read.
        server = self.start()
        self.choose(server, "2", "2")  # team B, facing -x, with the SMG
        self.assertTrue(wait(lambda: server.after_join("position_data"), 5))
        wait(None, 1.5)  # landed
        here = server.after_join("position_data")[-1]
        server.send(encode("create_player", player=REMOTE_ID, weapon=peer.RIFLE, team=peer.TEAM_A,
                           x=100.5, y=100.5, z=here.z, name="Target"))
        far = (100.5, 100.5, here.z, 1.0, 0.0, 0.0)
        near = (here.x - 4.0, here.y, here.z, 1.0, 0.0, 0.0)  # close enough that the recoil keeps it in the sights
        others = {i: (10.0, 10.0 + i, 10.0, 1.0, 0.0, 0.0) for i in range(100, 124)}  # ids not in the game
        cases = [  # (label, entries, form, the target is in front)
            ("left far away", {REMOTE_ID: far}, 25, False),
            ("25-byte entry", {REMOTE_ID: near}, 25, True),
            ("24-byte entries", {REMOTE_ID: near}, 24, True),
            ("100 bytes: four 25-byte entries", {REMOTE_ID: near, 1: far, 2: far, 3: far}, 25, True),
            ("600 bytes: 25 entries of 24", {REMOTE_ID: near, 24: far}, 24, True),
            ("625 bytes: 25 entries of 25", {**others, REMOTE_ID: near}, 25, True),
        ]
        for label, entries, form, expect_hit in cases:
            with self.subTest(label):
                server.send(encode("world_update", entries={REMOTE_ID: far}, form=25))
                wait(None, 0.3)
                update = encode("world_update", entries=entries, form=form)
                self.assertIn(len(update) - 1, (25, 24 * 8, 100, 600, 625))
                server.send(update)
                wait(None, 0.4)
                mark = len(server.host.inbox)
                self.display.press_button(1, 0.05)  # one shot
                wait(None, 0.6)
                hits = [got.packet.player for _, got in server.host.inbox[mark:] if got.name == "hit"]
                fired = [got for _, got in server.host.inbox[mark:] if got.name == "weapon_input"]
                self.assertTrue(fired, "the click fired nothing")
                if expect_hit:
                    self.assertIn(REMOTE_ID, hits, "no hit on the player the update put in front")
                else:
                    self.assertEqual(hits, [], "a hit on a player that is not there")
        self.assertStillConnected(server)

    def test_shows_why_the_server_closed(self):
        # Code 10 after a system line from player 255: the line is the reason.
        for code, line, shown in ((10, "Go away now", "Go away now"), (4, None, "Server full"),
                                  (0, None, "Unknown"), (20, None, "Invalid name")):
            with self.subTest(code=code):
                server = self.start()
                try:
                    self.assertTrue(self.until_logged("map data was"))
                    if line:
                        server.send(encode("chat_in", player=255, kind=2, text=line))
                        wait(None, 1.0)  # a disconnect drops what the peer has not yet handed on
                    server.client.disconnect(code)
                    self.assertTrue(self.until_logged("server disconnected! reason: " + shown, 5),
                                    [l for l in self.game.log().splitlines() if "disconnected" in l])
                    self.assertTrue(self.game.running(), "the client quit instead of returning to the browser")
                finally:
                    self.game.stop()
                    server.close()
                    self.servers.remove(server)
                    self.game = None

    def test_ignores_packets_cut_short(self):
        server = self.start()
        self.assertTrue(self.until_logged("map data was"))
        cut = cut_packets()
        for data in cut:
            server.send(data)
        unknown = bytes([200, 1, 2, 3])
        server.send(unknown)
        server.send(encode("chat_in", player=255, kind=0, text="after the cut packets"))
        self.assertTrue(self.until_logged("after the cut packets", 5), "nothing shown after %d cut packets" % len(cut))
        self.assertIn("Invalid packet id 200, length: 3", self.game.log())
        wait(None, 0.5)
        self.assertStillConnected(server)
        if HAVE_XDOTOOL:
            self.assertHeldMap(MAP)

    def test_retries_with_version_4_when_3_is_refused(self):
        # A server busy for a moment right after refusing (a long tick) still
        # gets the second attempt.
        for pause in (0.0, 0.2):
            with self.subTest(pause=pause):
                server = self.start(refuse=(3,), pause_after_refusal=pause)
                try:
                    self.assertTrue(wait(lambda: len(server.host.connects) >= 2 or not self.game.running(), 10))
                    self.assertEqual([version for _, version in server.host.connects], [3, 4],
                                     [l for l in self.game.log().splitlines() if "ERROR" in l])
                    self.assertAnswers(server)
                    self.assertTrue(self.until_logged("map data was"))
                    wait(None, 2.0)  # past the client's one-second settling
                    self.assertEqual(len(server.host.connects), 2, "the client connected again after version 4 held")
                    self.assertTrue(self.game.running())
                    self.assertEqual(server.errors(), [])
                    self.assertIn(server.client.incomingPeerID, server.host.peers,
                                  "the client dropped the version 4 connection")
                finally:
                    self.game.stop()
                    print("--- client log, pause %.1f s ---\n%s" % (pause, self.game.log()[-2000:]))
                    self.game = None
                    server.close()
                    self.servers.remove(server)


def cut_packets():
    """Every packet a server sends, cut one byte and half-way short of its
    layout (those with a fixed layout, and the world update's and state
    data's first entry)."""
    whole = [encode(name, **{f: 1 for f in layout[3].split()}) for name, layout in peer.LAYOUTS.items()
             if peer.IN in layout[1] and layout[2]]
    whole += [encode("world_update", entries={REMOTE_ID: (1.0,) * 6}, form=25),
              encode("state_data", player=LOCAL_ID),
              encode("map_start", size=10, crc=1, map_name="x"), encode("ext_info", extensions=[(1, 1)])]
    return [data[:cut] for data in whole for cut in {len(data) - 1, len(data) // 2, 1} if cut >= 1]


def rough_map():
    """Uneven ground (z 56 to 60) in random colours."""
    rng = random.Random(11)
    heights = [[rng.randint(56, 60) for _ in range(512)] for _ in range(512)]
    return peer.vxl_heightmap(lambda x, y: heights[y][x], color=lambda x, y, z: rng.getrandbits(24))


def edited_map():
    """Our map after the remote player built a grey block at (262, 262, 59)
    and destroyed (270, 270, 60), which uncovers the block under it in the
    default colour."""
    def top(x, y):
        return {(262, 262): 59, (270, 270): 61}.get((x, y), ground(x, y))

    def color(x, y, z):
        if (x, y, z) == (262, 262, 59):
            return GREY * 0x010101
        if (x, y, z) == (270, 270, 61):
            return 0x674028
        return 0x406080
    return peer.vxl_heightmap(top, color=color)


if __name__ == "__main__":
    peer.main()
