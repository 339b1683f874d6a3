"""pitchmoor-server as seen by independent clients of the protocol.

Each test starts the server on 127.0.0.3 with a free port and joins it the
way any client of the protocol would: version 3 then 4, the map, the state
data, the join request, then play.
"""

import math
import struct
import time
import unittest
import zlib

import peer
from peer import encode, wait

ADDRESS = "127.0.0.3"


def join(client, team, weapon=peer.RIFLE, color=(40, 80, 120)):
    """Sends the join request once the state data is in; returns the server's
    create-player for our id (None if it never came)."""
    if not client.wait_for("state_data", 15):
        return None
    start = len(client.inbox)
    client.send(encode("existing_player", player=client.player, team=team, weapon=weapon, tool=peer.GUN,
                       kills=0, blue=color[0], green=color[1], red=color[2], name=client.name))
    return client.wait_for("create_player", 5, where=lambda p: p.player == client.player, start=start)


def refusal_text(codes):
    return ", ".join("no answer" if c is None else "%d %s" % (c, peer.DISCONNECT_TEXT.get(c, "Unknown"))
                     for c in codes)


class OurServerTest(unittest.TestCase):
    server_args = ("--generate", "7")

    def setUp(self):
        self.server = peer.ServerProcess(peer.env_path("PM_SERVER_BINARY"), ADDRESS, self.server_args)
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        # CTest shows this only when the test fails.
        print("--- server log (last lines) ---\n" + "\n".join(self.server.log().splitlines()[-30:]))
        self.server.stop()

    def client(self, name, bind="127.0.0.1"):
        client = peer.GameClient(bind=bind, name=name)
        self.clients.append(client)
        return client

    def connected(self, *names):
        clients = [self.client(name) for name in names]
        got = peer.connect_all(clients, ADDRESS, self.server.port)
        self.assertEqual(len(got), len(clients),
                         "refused: " + "; ".join("%s: %s" % (c.name, refusal_text(c.refusals))
                                                 for c in clients if c not in got))
        return clients

    def assertCleanTraffic(self, *clients):
        for client in clients:
            self.assertEqual(client.errors(), [], "%s got packets off their layout" % client.name)
            self.assertEqual({got.channel for got in client.inbox}, {0})

    def test_join_gets_map_state_and_spawn(self):
        clients = self.connected("alpha", "bravo", "watcher")
        client = clients[0]
        self.assertEqual(client.version, 3)
        self.assertIsNotNone(client.wait_for("state_data", 15), "no state data")
        names = [got.name for got in client.inbox]
        start = client.received("map_start")
        self.assertEqual(len(start), 1)
        start = start[0]
        self.assertIsNotNone(start.crc, "map start without CRC-32 and name")
        self.assertTrue(start.map_name)
        # The map comes whole between its start and the state data.
        first, last = names.index("map_start"), names.index("state_data")
        chunk_at = [i for i, name in enumerate(names) if name == "map_chunk"]
        self.assertTrue(chunk_at and first < chunk_at[0] and chunk_at[-1] < last, names)
        compressed = b"".join(p.data for p in client.received("map_chunk"))
        self.assertEqual(len(compressed), start.size)
        vxl = zlib.decompress(compressed)
        self.assertEqual(zlib.crc32(vxl), start.crc, "announced CRC-32 is not the map's")
        tops = peer.vxl_walk(vxl)
        self.assertLess(min(tops), 63, "a map without any relief")
        state = client.received("state_data")[0]
        self.assertEqual(state.mode, peer.CTF)
        self.assertTrue(state.name_a and state.name_b)
        ctf = state.ctf
        self.assertLessEqual(ctf["score_a"], ctf["capture_limit"])
        self.assertEqual(ctf["intel_flags"], 0, "an intel carried before anyone joined")
        places = [struct.unpack("<fff", ctf["intel_a"]), struct.unpack("<fff", ctf["intel_b"]),
                  (ctf["ax"], ctf["ay"], ctf["az"]), (ctf["bx"], ctf["by"], ctf["bz"])]
        for x, y, z in places:
            self.assertTrue(0 <= x < 512 and 0 <= y < 512 and 0 <= z < 64, places)

        cases = [(clients[0], peer.TEAM_A, peer.SMG), (clients[1], peer.TEAM_B, peer.SHOTGUN),
                 (clients[2], peer.TEAM_SPECTATOR, peer.RIFLE)]
        for joiner, team, weapon in cases:
            with self.subTest(team=team, weapon=weapon):
                spawn = join(joiner, team, weapon)
                self.assertIsNotNone(spawn, "no create-player for our join request")
                self.assertEqual((spawn.team, spawn.weapon, spawn.name), (team, weapon, joiner.name))
                self.assertTrue(0 <= spawn.x < 512 and 0 <= spawn.y < 512 and 0 <= spawn.z < 63, spawn)
                if team != peer.TEAM_SPECTATOR:
                    # On the ground: the column's top is at most three blocks under the body.
                    ground = tops[int(spawn.y) * 512 + int(spawn.x)]
                    self.assertTrue(0 < ground - spawn.z <= 3.5, "spawn z %.1f over ground z %d" % (spawn.z, ground))
        wait(None, 0.5)
        self.assertTrue(all(c.connected for c in clients))
        self.assertCleanTraffic(*clients)

    def test_territory_control_state_data(self):
        tc = peer.ServerProcess(peer.env_path("PM_SERVER_BINARY"), ADDRESS, self.server_args + ("--mode", "tc"))
        self.addCleanup(tc.stop)
        client = self.client("tc")
        self.assertTrue(client.connect(ADDRESS, tc.port))
        state = client.wait_for("state_data", 15)
        self.assertIsNotNone(state, "no state data (or one off its layout: %s)" % client.errors())
        self.assertEqual(state.mode, peer.TC)
        self.assertTrue(1 <= state.territory_count <= 16, state.territory_count)
        for x, y, z, team in state.territories:
            self.assertTrue(0 <= x < 512 and 0 <= y < 512 and 0 <= z < 64, state.territories)
        self.assertIsNotNone(join(client, peer.TEAM_B))
        self.assertCleanTraffic(client)

    def test_other_versions_are_closed_at_once(self):
        # The client retries with the next version only when the server closes
        # the first attempt quickly; a silent server looks dead.
        for version in (0, 2, 5, 99):
            with self.subTest(version=version):
                client = self.client("v%d" % version)
                self.assertFalse(client.connect(ADDRESS, self.server.port, versions=(version,)))
                self.assertEqual(client.refusals, [3], "expected 3 Wrong protocol, got " + refusal_text(client.refusals))

    def test_team_screen_may_take_its_time(self):
        # A person reads the team screen before pressing a key.
        (client,) = self.connected("reader")
        self.assertIsNotNone(client.wait_for("state_data", 15))
        wait(None, 12.0)
        self.assertTrue(client.connected, "dropped on the team screen: " + refusal_text([client.disconnect_code]))
        self.assertIsNotNone(join(client, peer.TEAM_B))

    def test_two_players_see_each_other_play(self):
        a, b = self.connected("alpha", "bravo")
        spawn_a, spawn_b = join(a, peer.TEAM_A), join(b, peer.TEAM_B)
        spawned_at = time.monotonic()
        self.assertIsNotNone(spawn_a)
        self.assertIsNotNone(spawn_b)
        # b joined after a: a hears of b's spawn, b knew a already or hears of it.
        self.assertTrue(a.wait_for("create_player", 3, where=lambda p: p.player == b.player))
        self.assertIn(a.player, [p.player for p in b.received("existing_player") + b.received("create_player")])
        vxl = zlib.decompress(b"".join(p.data for p in a.received("map_chunk")))
        tops = peer.vxl_walk(vxl)

        mark = len(b.inbox)
        moved = (spawn_a.x + 0.5, spawn_a.y, spawn_a.z)
        a.send(encode("position_data", x=moved[0], y=moved[1], z=moved[2]))
        a.send(encode("orientation_data", x=0.0, y=1.0, z=0.0))
        update = b.wait_for("world_update", 3, where=lambda p: a.player in p.players
                            and p.players[a.player]["direction"][1] > 0.99, start=mark)
        self.assertIsNotNone(update, "b saw no world update with a's new view direction")
        self.assertIn(update.form, (24, 25))
        self.assertLess(math.dist(update.players[a.player]["position"], moved), 2.0)

        mark = len(b.inbox)
        a.send(encode("chat_out", player=a.player, kind=0, text="hello from alpha"))
        chat = b.wait_for("chat_in", 3, where=lambda p: p.player == a.player, start=mark)
        self.assertIsNotNone(chat, "the chat line was not relayed")
        self.assertEqual((chat.kind, chat.text.rstrip("\0")), (0, "hello from alpha"))

        # Blocks go on the ground beside a's spawn column.
        x, y = int(spawn_a.x) + 1, int(spawn_a.y)
        z = tops[y * 512 + x] - 1
        a.send(encode("set_tool", player=a.player, tool=peer.BLOCK))
        a.send(encode("set_color", player=a.player, blue=10, green=200, red=30))
        self.assertTrue(b.wait_for("set_tool", 3, where=lambda p: p.player == a.player and p.tool == peer.BLOCK))
        self.assertTrue(b.wait_for("set_color", 3, where=lambda p: (p.player, p.blue, p.green, p.red)
                                   == (a.player, 10, 200, 30)))
        # What a's tools send reaches b in the same layout.
        line = dict(x1=x + 1, y1=y, z1=tops[y * 512 + x + 1] - 1, x2=x + 1, y2=y + 2, z2=tops[y * 512 + x + 1] - 1)
        throw = dict(fuse=3.0, x=spawn_a.x, y=spawn_a.y, z=spawn_a.z - 1.0, vx=0.3, vy=0.0, vz=-0.1)
        cases = [(peer.BLOCK, "block_action", dict(action=peer.BUILD, x=x, y=y, z=z)),
                 (peer.BLOCK, "block_line", line),
                 (peer.GRENADE, "grenade", throw)]
        # The server holds back a fresh spawn's attacks (a grenade among them)
        # for its first three seconds.
        wait(None, max(0.0, 3.2 - (time.monotonic() - spawned_at)))
        for tool, name, fields in cases:
            with self.subTest(name):
                a.send(encode("set_tool", player=a.player, tool=tool))
                wait(None, 0.6)  # the tool's own pace
                mark = len(b.inbox)
                a.send(encode(name, player=a.player, **fields))
                got = b.wait_for(name, 3, where=lambda p: p.player == a.player, start=mark)
                self.assertIsNotNone(got, "b did not get a's %s" % name)
                for key, value in fields.items():
                    self.assertAlmostEqual(got[key], value, places=4, msg="%s %s" % (name, key))

        # A new weapon and a new team take effect at a's next spawn.
        mark = len(b.inbox)
        a.send(encode("change_weapon", player=a.player, weapon=peer.SHOTGUN))
        a.send(encode("change_team", player=a.player, team=peer.TEAM_B))
        respawn = b.wait_for("create_player", 9, where=lambda p: p.player == a.player, start=mark)
        self.assertIsNotNone(respawn, "a did not come back after changing weapon and team")
        self.assertEqual((respawn.team, respawn.weapon), (peer.TEAM_B, peer.SHOTGUN))
        self.assertTrue(a.connected and b.connected)
        self.assertCleanTraffic(a, b)

    def test_turning_reaches_the_others_standing_or_walking(self):
        # A client reports its view up to 120 times a second while it turns
        # and its position once a second; the others should see it turn, and
        # being a flood it is not.
        a, b = self.connected("turner", "watcher")
        spawn = join(a, peer.TEAM_A)
        self.assertIsNotNone(spawn)
        self.assertIsNotNone(join(b, peer.TEAM_B))
        for label, key_bits in (("standing", 0), ("walking", 0x01)):
            with self.subTest(label):
                a.send(encode("input_data", player=a.player, key_bits=key_bits))
                mark, started, sent = len(b.inbox), time.monotonic(), 0
                while time.monotonic() - started < 3.0 and a.connected:
                    angle = sent * 0.02  # about a degree per report
                    a.send(encode("orientation_data", x=math.cos(angle), y=math.sin(angle), z=0.0))
                    if sent % 120 == 0:
                        a.send(encode("position_data", x=spawn.x, y=spawn.y, z=spawn.z))
                    sent += 1
                    wait(None, 1 / 120)
                self.assertTrue(a.connected, "kicked after %d reports: %s"
                                % (sent, refusal_text([a.disconnect_code])))
                last = (math.cos((sent - 1) * 0.02), math.sin((sent - 1) * 0.02), 0.0)
                wait(lambda: any(math.dist(p.players[a.player]["direction"], last) < 0.05
                                 for p in self.updates_of(b, a, mark)), 1.0)
                seen = {p.players[a.player]["direction"] for p in self.updates_of(b, a, mark)}
                self.assertGreaterEqual(len(seen), 6, "b saw a's view in %d world updates in 3 s of %d reports"
                                        % (len(seen), sent))
                self.assertTrue(any(math.dist(d, last) < 0.05 for d in seen), "b never saw a's last view")
        self.assertCleanTraffic(a, b)

    @staticmethod
    def updates_of(watcher, player, start):
        return [got.packet for got in watcher.inbox[start:]
                if got.name == "world_update" and player.player in got.packet.players]

    def test_four_players_from_one_address(self):
        clients = self.connected("p1", "p2", "p3", "p4")
        for i, client in enumerate(clients):
            self.assertIsNotNone(join(client, i % 2), "%s got no spawn" % client.name)
        ids = {c.player for c in clients}
        self.assertEqual(len(ids), 4, "players share an id")
        truth = {c.player: (c.name, i % 2) for i, c in enumerate(clients)}
        for client in clients:
            def known():
                return {p.player: (p.name, p.team) for p in client.received("existing_player")
                        + client.received("create_player") if p.player != client.player}
            wait(lambda: len(known()) == 3, 3)
            self.assertEqual(known(), {k: v for k, v in truth.items() if k != client.player},
                             "what %s knows of the others" % client.name)
        self.assertTrue(all(c.connected for c in clients))
        self.assertCleanTraffic(*clients)

    def test_eight_connections_within_a_second(self):
        clients = [self.client("q%d" % i) for i in range(8)]
        started = time.monotonic()
        for client in clients:
            client.start_connect(ADDRESS, self.server.port, 3)
            wait(None, 0.05)
        self.assertLess(time.monotonic() - started, 1.0, "the test's own pace: the machine is too slow for it")
        wait(lambda: all(c.received("state_data") or c.disconnect_code is not None for c in clients), 20)
        left_out = ["%s: %s" % (c.name, "connected, no state data" if c.connected else refusal_text([c.disconnect_code]))
                    for c in clients if not c.received("state_data")]
        self.assertEqual(left_out, [], "not served")
        for client in clients:
            self.assertIsNotNone(join(client, peer.TEAM_A), "%s got no spawn" % client.name)
        self.assertTrue(all(c.connected for c in clients))

    def test_leave_and_vanish(self):
        stays, polite, gone = self.connected("stays", "polite", "gone")
        for i, client in enumerate((stays, polite, gone)):
            self.assertIsNotNone(join(client, i % 2))
        mark = len(stays.inbox)
        polite.disconnect()
        self.assertFalse(polite.connected, "the server did not confirm the disconnect")
        left = stays.wait_for("player_left", 2, where=lambda p: p.player == polite.player, start=mark)
        self.assertIsNotNone(left, "no player-left for a polite leave within 2 s")

        gone.vanish()
        started = time.monotonic()
        left = stays.wait_for("player_left", 20, where=lambda p: p.player == gone.player, start=mark)
        self.assertIsNotNone(left, "no player-left for a vanished client within 20 s")
        print("vanished client dropped after %.1f s" % (time.monotonic() - started))
        self.assertTrue(stays.connected)

        # One that vanishes in the middle of its map download.
        early = self.client("early")
        self.assertTrue(early.connect(ADDRESS, self.server.port))
        self.assertTrue(early.wait_for("map_chunk", 5))
        early.vanish()

        # The freed slots take new players.
        (again,) = self.connected("again")
        self.assertIsNotNone(join(again, peer.TEAM_A))
        self.assertCleanTraffic(stays, again)


if __name__ == "__main__":
    peer.main()
