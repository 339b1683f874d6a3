"""An independent peer of the game protocol, for conformance tests.

Written from the protocol's packet layouts alone, sharing nothing with the C++
code, so that a fault both sides of ours agree on still shows. Three parts:

- the codec: `encode(name, **fields)` and `decode(data, direction)` for every
  packet, strict about sizes (a wrong size is a `CodecError`, which the tests
  report rather than hide);
- VXL: `vxl_walk` checks a map's column structure, `vxl_heightmap` writes a
  simple map of our own;
- ENet: `GameClient` (connects with version 3, then 4, answers the
  server's version, handshake and extension requests) and `GameServer`.

Everything is single-threaded: `wait` services every live host in turn.
Wire frame: x, y horizontal, z down (63 is the bottom layer).
"""

import os
import re
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import time

try:
    import enet
except ImportError:  # the tests skip with a message (see `main`)
    enet = None

IN, OUT = "in", "out"  # server to client, client to server

# Fixed-layout packets: name -> (id, direction(s), struct format, fields,
# tail). Tails: None (exact size), "name" (NUL-terminated text, needed),
# "ztext" (NUL-terminated text), "text" (to the end, no terminator), "raw"
# (any bytes), "more" (bytes past the layout allowed and ignored).
LAYOUTS = {
    "position_data": (0, (IN, OUT), "fff", "x y z", None),
    "orientation_data": (1, (IN, OUT), "fff", "x y z", None),
    "input_data": (3, (IN, OUT), "BB", "player key_bits", None),
    "weapon_input": (4, (IN, OUT), "BB", "player buttons", None),
    "set_hp": (5, (IN,), "BBff", "health kind x y", "more"),
    "hit": (5, (OUT,), "BB", "player kind", None),
    "grenade": (6, (IN, OUT), "Bfffffff", "player fuse x y z vx vy vz", None),
    "set_tool": (7, (IN, OUT), "BB", "player tool", None),
    "set_color": (8, (IN, OUT), "BBBB", "player blue green red", None),
    "existing_player": (9, (IN, OUT), "BbBBIBBB",
                        "player team weapon tool kills blue green red", "name"),
    "short_player_data": (10, (IN,), "", "", "raw"),
    "move_object": (11, (IN,), "BBfff", "object team x y z", None),
    "create_player": (12, (IN,), "BBbfff", "player weapon team x y z", "name"),
    "block_action": (13, (IN, OUT), "BBiii", "player action x y z", None),
    "block_line": (14, (IN, OUT), "Biiiiii", "player x1 y1 z1 x2 y2 z2", None),
    "kill_action": (16, (IN,), "BBBB", "victim killer kind respawn", None),
    "chat_in": (17, (IN,), "BB", "player kind", "text"),
    "chat_out": (17, (OUT,), "BB", "player kind", "ztext"),
    "map_chunk": (19, (IN,), "", "", "raw"),
    "player_left": (20, (IN,), "B", "player", None),
    "territory_capture": (21, (IN,), "BBB", "territory winning team", None),
    "progress_bar": (22, (IN,), "BBbf", "territory team rate progress", None),
    "intel_capture": (23, (IN,), "BB", "player winning", None),
    "intel_pickup": (24, (IN,), "B", "player", None),
    "intel_drop": (25, (IN,), "Bfff", "player x y z", None),
    "restock": (26, (IN,), "", "", "raw"),
    "fog_color": (27, (IN,), "BBBB", "unused blue green red", None),
    "weapon_reload": (28, (IN, OUT), "BBB", "player magazine reserve", None),
    "change_team": (29, (OUT,), "Bb", "player team", None),
    "change_weapon": (30, (IN, OUT), "BB", "player weapon", None),
    "handshake_init": (31, (IN,), "", "", "raw"),
    "map_cached": (31, (OUT,), "B", "cached", None),
    "handshake_return": (32, (OUT,), "", "", "raw"),
    "version_request": (33, (IN,), "", "", "raw"),
    "version_response": (34, (OUT,), "BBBB", "client major minor revision", "text"),
    "player_properties": (64, (IN,), "BBBBBBBi",
                          "kind player health blocks grenades magazine reserve score", "more"),
}
# Packets whose layout depends on their length or contents.
SHAPED = {"world_update": (2, (IN,)), "state_data": (15, (IN,)),
          "map_start": (18, (IN,)), "ext_info": (60, (IN, OUT))}

BY_ID = {IN: {}, OUT: {}}
for _name, _entry in list(LAYOUTS.items()) + list(SHAPED.items()):
    for _direction in _entry[1]:
        BY_ID[_direction][_entry[0]] = _name

TEAM_A, TEAM_B, TEAM_SPECTATOR = 0, 1, -1
RIFLE, SMG, SHOTGUN = 0, 1, 2
SPADE, BLOCK, GUN, GRENADE = 0, 1, 2, 3
BUILD, DESTROY, SPADE_DIG, GRENADE_BLAST = 0, 1, 2, 3
CTF, TC = 0, 1
DISCONNECT_TEXT = {1: "Banned", 2: "Connection limit", 3: "Wrong protocol", 4: "Server full",
                   5: "Server shutdown", 10: "Kicked", 20: "Invalid name"}
CTF_FORMAT = "<BBBB12s12sffffff"
CTF_FIELDS = "score_a score_b capture_limit intel_flags intel_a intel_b ax ay az bx by bz".split()
STATE_HEAD = "<BBBBBBBBBB10s10sB"
STATE_FIELDS = ("player fog_blue fog_green fog_red a_blue a_green a_red "
                "b_blue b_green b_red name_a name_b mode").split()


class CodecError(Exception):
    """A packet that does not follow its layout."""


class Packet(dict):
    """A decoded packet: its fields as items (and attributes), plus
    `packet_name`, `id` and `raw`."""

    def __getattr__(self, key):
        try:
            return self[key]
        except KeyError:
            raise AttributeError(key) from None

    def __repr__(self):
        return "%s%s" % (self.packet_name, dict(self))


def _packet(name, data, **fields):
    packet = Packet(fields)
    packet.packet_name, packet.id, packet.raw = name, data[0], bytes(data)
    return packet


def _text_of(raw):
    return raw.decode("latin-1")


def encode(name, /, **fields):
    """The whole packet (id byte first) for `name` with the given fields."""
    if name in SHAPED:
        return _ENCODERS[name](**fields)
    pid, _, fmt, names, tail = LAYOUTS[name]
    values = [fields[f] for f in names.split()]
    data = bytes([pid]) + struct.pack("<" + fmt, *values)
    if tail in ("name", "ztext"):
        data += fields.get("name" if tail == "name" else "text", "").encode("latin-1") + b"\0"
    elif tail == "text":
        data += fields.get("text", "").encode("latin-1")
    elif tail == "raw":
        data += fields.get("data", b"")
    return data


def decode(data, direction):
    """Decodes one packet received in `direction` (IN: from a server)."""
    if not data:
        raise CodecError("empty packet")
    name = BY_ID[direction].get(data[0])
    if name is None:
        raise CodecError("id %d is not a packet of direction %s" % (data[0], direction))
    if name in SHAPED:
        return _DECODERS[name](data)
    _, _, fmt, names, tail = LAYOUTS[name]
    size = struct.calcsize("<" + fmt)
    payload = data[1:]
    if len(payload) < size or (tail is None and len(payload) != size):
        raise CodecError("%s: %d payload bytes, layout has %d" % (name, len(payload), size))
    packet = _packet(name, data, **dict(zip(names.split(), struct.unpack_from("<" + fmt, payload))))
    rest = payload[size:]
    if tail in ("name", "ztext"):
        if not rest.endswith(b"\0") or b"\0" in rest[:-1]:
            raise CodecError("%s: text %r is not NUL-terminated once at the end" % (name, rest))
        packet["name" if tail == "name" else "text"] = _text_of(rest[:-1])
    elif tail == "text":
        packet["text"] = _text_of(rest)
    elif tail == "raw":
        packet["data"] = bytes(rest)
    return packet


def _decode_world_update(data):
    payload = data[1:]
    if payload and len(payload) % 24 == 0:
        entries = [(i,) + struct.unpack_from("<ffffff", payload, i * 24)
                   for i in range(len(payload) // 24)]
        form = 24
    elif payload and len(payload) % 25 == 0:
        entries = [struct.unpack_from("<Bffffff", payload, i * 25) for i in range(len(payload) // 25)]
        form = 25
    else:
        raise CodecError("world_update: %d payload bytes is neither n x 24 nor n x 25" % len(payload))
    # `entries` as sent (an id may repeat); `players` by id, the last entry winning.
    entries = [(e[0], e[1:4], e[4:7]) for e in entries]
    return _packet("world_update", data, form=form, entries=entries,
                   players={player: {"position": at, "direction": look} for player, at, look in entries})


def _encode_world_update(entries, form=25):
    """`entries`: {player: (x, y, z, dx, dy, dz)}; form 24 lists players 0.. in order."""
    out = bytearray([2])
    if form == 24:
        for player in range(max(entries) + 1 if entries else 0):
            out += struct.pack("<ffffff", *entries.get(player, (0,) * 6))
    else:
        for player, values in sorted(entries.items()):
            out += struct.pack("<Bffffff", player, *values)
    return bytes(out)


def _decode_state_data(data):
    payload = data[1:]
    head = struct.calcsize(STATE_HEAD)
    if len(payload) < head:
        raise CodecError("state_data: %d payload bytes, shorter than its %d-byte head" % (len(payload), head))
    fields = dict(zip(STATE_FIELDS, struct.unpack_from(STATE_HEAD, payload)))
    for key in ("name_a", "name_b"):
        fields[key] = _text_of(fields[key].split(b"\0")[0])
    mode_data = payload[head:]
    expected = {CTF: 52, TC: 209}.get(fields["mode"])
    if expected is None:
        raise CodecError("state_data: game mode %d" % fields["mode"])
    if len(mode_data) != expected:
        raise CodecError("state_data: %d bytes of mode data for mode %d, layout has %d"
                         % (len(mode_data), fields["mode"], expected))
    if fields["mode"] == CTF:
        fields["ctf"] = dict(zip(CTF_FIELDS, struct.unpack(CTF_FORMAT, mode_data)))
    else:
        count = mode_data[0]
        fields["territories"] = [struct.unpack_from("<fffB", mode_data, 1 + 13 * i) for i in range(16)][:count]
        fields["territory_count"] = count
    return _packet("state_data", data, **fields)


def _encode_state_data(player, mode=CTF, fog=(128, 232, 255), team_a=("Blue", (255, 0, 0)),
                       team_b=("Green", (0, 255, 0)), ctf=None, territories=()):
    """`fog` and the team colours are (blue, green, red) as on the wire."""
    out = bytearray([15])
    out += struct.pack("<B", player) + bytes(fog) + bytes(team_a[1]) + bytes(team_b[1])
    out += team_a[0].encode("latin-1")[:10].ljust(10, b"\0") + team_b[0].encode("latin-1")[:10].ljust(10, b"\0")
    out += bytes([mode])
    if mode == CTF:
        ctf = ctf or {}
        values = [ctf.get("score_a", 0), ctf.get("score_b", 0), ctf.get("capture_limit", 10), 0,
                  struct.pack("<fff", *ctf.get("intel_a", (100.0, 256.0, 60.0))),
                  struct.pack("<fff", *ctf.get("intel_b", (412.0, 256.0, 60.0)))]
        values += list(ctf.get("base_a", (90.0, 256.0, 60.0))) + list(ctf.get("base_b", (422.0, 256.0, 60.0)))
        out += struct.pack(CTF_FORMAT, *values)
    else:
        out += bytes([len(territories)])
        for i in range(16):
            x, y, z, team = territories[i] if i < len(territories) else (0.0, 0.0, 0.0, 2)
            out += struct.pack("<fffB", x, y, z, team)
    return bytes(out)


def _decode_map_start(data):
    payload = data[1:]
    if len(payload) == 4:
        return _packet("map_start", data, size=struct.unpack("<I", payload)[0], crc=None, map_name=None)
    if len(payload) < 9 or not payload.endswith(b"\0"):
        raise CodecError("map_start: %d payload bytes is neither 4 nor 8 + a NUL-terminated name" % len(payload))
    size, crc = struct.unpack_from("<II", payload)
    return _packet("map_start", data, size=size, crc=crc, map_name=_text_of(payload[8:-1]))


def _encode_map_start(size, crc=None, map_name=""):
    if crc is None:
        return struct.pack("<BI", 18, size)
    return struct.pack("<BII", 18, size, crc) + map_name.encode("latin-1") + b"\0"


def _decode_ext_info(data):
    payload = data[1:]
    if not payload or len(payload) != 1 + 2 * payload[0]:
        raise CodecError("ext_info: %d payload bytes for %s pairs" % (len(payload), payload[0] if payload else "?"))
    pairs = [(payload[1 + 2 * i], payload[2 + 2 * i]) for i in range(payload[0])]
    return _packet("ext_info", data, extensions=pairs)


def _encode_ext_info(extensions):
    out = bytearray([60, len(extensions)])
    for ext, version in extensions:
        out += bytes([ext, version])
    return bytes(out)


_DECODERS = {"world_update": _decode_world_update, "state_data": _decode_state_data,
             "map_start": _decode_map_start, "ext_info": _decode_ext_info}
_ENCODERS = {"world_update": _encode_world_update, "state_data": _encode_state_data,
             "map_start": _encode_map_start, "ext_info": _encode_ext_info}

# The extension reply a client of the protocol sends.
CLIENT_EXTENSIONS = [(0x00, 1), (0xC0, 1), (0xC1, 1), (0xC2, 1)]


# --- VXL ---------------------------------------------------------------------

def vxl_walk(data, width=512, height=512, depth=64):
    """Walks every column's spans; returns the top solid z of each column
    (a bytearray, index y * width + x). Raises CodecError on a span that
    leaves its column or the data, or on bytes left over."""
    tops = bytearray(width * height)
    pos = 0
    for column in range(width * height):
        first = True
        while True:
            if pos + 4 > len(data):
                raise CodecError("vxl: column %d: span header past the end (%d)" % (column, pos))
            n, s, e, a = data[pos:pos + 4]
            if e < s - 1 or e >= depth or s > depth or a > s:
                raise CodecError("vxl: column %d: span (%d, %d, %d, %d) out of order" % (column, n, s, e, a))
            if first:
                tops[column] = s
                first = False
            top_run = e - s + 1
            if n == 0:
                pos += 4 * (top_run + 1)
                if pos > len(data):
                    raise CodecError("vxl: column %d: last span past the end" % column)
                break
            if n - 1 < top_run or pos + 4 * n + 4 > len(data):
                raise CodecError("vxl: column %d: span of %d words for %d colours" % (column, n, top_run))
            bottom = n - 1 - top_run
            next_air = data[pos + 4 * n + 3]
            if next_air - bottom < e + 1 or next_air > depth:
                raise CodecError("vxl: column %d: %d bottom colours end at %d, top run at %d"
                                 % (column, bottom, next_air, e))
            pos += 4 * n
    if pos != len(data):
        raise CodecError("vxl: %d bytes after the last column" % (len(data) - pos))
    return tops


def vxl_heightmap(top, width=512, height=512, depth=64, color=lambda x, y, z: 0x406080):
    """Encodes a map whose column (x, y) is solid from top(x, y) down to the
    bottom: one span per column, colouring the blocks that air touches
    (above, or beside through a lower neighbour; edges wrap)."""
    tops = [[top(x, y) for x in range(width)] for y in range(height)]
    out = bytearray()
    for y in range(height):
        for x in range(width):
            t = tops[y][x]
            lowest_air = max(tops[(y + dy) % height][(x + dx) % width] for dx, dy in
                             ((1, 0), (-1, 0), (0, 1), (0, -1))) - 1
            e = min(depth - 1, max(t, lowest_air))
            out += bytes((0, t, e, 0))
            for z in range(t, e + 1):
                out += struct.pack("<I", (color(x, y, z) & 0xFFFFFF) | 0x7F000000)
    return bytes(out)


# --- ENet --------------------------------------------------------------------

_LIVE_HOSTS = []  # every GameClient and GameServer not closed, serviced by `wait`


def _service(holder, timeout_ms=0):
    if holder.host is None:
        return
    event = holder.host.service(timeout_ms)
    while event is not None and event.type != enet.EVENT_TYPE_NONE:
        holder.on_event(event)
        if holder.host is None:
            return
        event = holder.host.check_events()


def wait(until=None, timeout=5.0, step=0.002):
    """Services every live host until `until()` is true (returns True) or
    `timeout` seconds pass (returns False). `until=None` services for the
    whole timeout."""
    deadline = time.monotonic() + timeout
    while True:
        for holder in list(_LIVE_HOSTS):
            _service(holder)
        if until is not None and until():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


class Received:
    """One packet as it came: the decoded packet (or None with the error), the
    ENet flags and the channel."""

    def __init__(self, data, flags, channel, direction):
        self.data, self.flags, self.channel = bytes(data), flags, channel
        self.packet, self.error = None, None
        try:
            self.packet = decode(self.data, direction)
        except CodecError as error:
            self.error = str(error)

    @property
    def reliable(self):
        return bool(self.flags & enet.PACKET_FLAG_RELIABLE)

    @property
    def name(self):
        return self.packet.packet_name if self.packet else None


class GameClient:
    """One client of the protocol over its own ENet host (1 channel,
    range-coder compression). It answers the version request, the handshake
    and the extension info itself; everything received is kept in `inbox`."""

    def __init__(self, bind="127.0.0.1", name="conform"):
        self.host = enet.Host(enet.Address(bind.encode(), 0) if bind else None, 1, 1, 0, 0)
        self.host.compress_with_range_coder()
        self.peer = None
        self.name = name
        self.connected = False
        self.version = None
        self.disconnect_code = None
        self.refusals = []  # disconnect codes of attempts before the accepted one
        self.inbox = []
        self.player = None  # our id, from the state data
        _LIVE_HOSTS.append(self)

    def on_event(self, event):
        if event.type == enet.EVENT_TYPE_CONNECT:
            self.connected = True
        elif event.type == enet.EVENT_TYPE_DISCONNECT:
            self.connected = False
            self.disconnect_code = event.data
        elif event.type == enet.EVENT_TYPE_RECEIVE:
            got = Received(event.packet.data, event.packet.flags, event.channelID, IN)
            self.inbox.append(got)
            self._answer(got.packet)

    def _answer(self, packet):
        if packet is None:
            return
        if packet.packet_name == "version_request":
            self.send(encode("version_response", client=ord("C"), major=0, minor=1, revision=5,
                             text="conformance peer"))
        elif packet.packet_name == "handshake_init":
            self.send(encode("handshake_return", data=packet.data))
        elif packet.packet_name == "ext_info":
            self.send(encode("ext_info", extensions=CLIENT_EXTENSIONS))
        elif packet.packet_name == "map_start" and packet.crc is not None:
            self.send(encode("map_cached", cached=0))  # we keep no map cache
        elif packet.packet_name == "state_data":
            self.player = packet.player

    def connect(self, address, port, versions=(3, 4), settle=1.0):
        """Connects as a client of the protocol does; see `connect_all`."""
        return bool(connect_all([self], address, port, versions, settle))

    def start_connect(self, address, port, version=3):
        """Starts one connection attempt with `version`; `wait` does the rest."""
        self.inbox.clear()
        self.connected = False
        self.disconnect_code = None
        self.peer = self.host.connect(enet.Address(address.encode(), port), 1, version)

    def send(self, data, reliable=True):
        flags = enet.PACKET_FLAG_RELIABLE if reliable else 0
        return self.peer.send(0, enet.Packet(data, flags))

    def received(self, name):
        return [got.packet for got in self.inbox if got.name == name]

    def wait_for(self, name, timeout=5.0, where=lambda packet: True, start=0):
        """The first packet `name` from inbox index `start` on that `where`
        accepts, waiting for it; None after `timeout`."""
        found = []

        def look():
            for got in self.inbox[start:]:
                if got.name == name and where(got.packet):
                    found.append(got.packet)
                    return True
            return False

        wait(look, timeout)
        return found[0] if found else None

    def errors(self):
        return ["%s (%r...)" % (got.error, got.data[:16]) for got in self.inbox if got.error]

    def disconnect(self, code=0):
        """Polite leave: waits up to 3 s for the server's confirmation."""
        if self.peer is not None and self.connected:
            self.peer.disconnect(code)
            wait(lambda: not self.connected, 3.0)

    def vanish(self):
        """Stops answering at once, as a crashed client does."""
        self.close()

    def close(self):
        if self in _LIVE_HOSTS:
            _LIVE_HOSTS.remove(self)
        self.host = None
        self.peer = None
        self.connected = False


def connect_all(clients, address, port, versions=(3, 4), settle=1.0):
    """Connects every client at once, as a client of the protocol does: with
    version 3, then with 4 for those the server closed within `settle`
    seconds. A version holds once `settle` passes or the server sends a
    packet. Refusals (disconnect codes, None for no answer in 2.5 s) go to
    each client's `refusals`. Returns the clients that got in."""
    pending = list(clients)
    for version in versions:
        for client in pending:
            client.start_connect(address, port, version)
        wait(lambda: all(c.connected or c.disconnect_code is not None for c in pending), 2.5)
        wait(lambda: all(not c.connected or c.inbox for c in pending), settle)
        still = []
        for client in pending:
            if client.connected:
                client.version = version
            else:
                client.refusals.append(client.disconnect_code)
                client.peer.reset()
                still.append(client)
        pending = still
        if not pending:
            break
        # The refusing server may still be finishing the old connection; a
        # new attempt from the same port at once can be taken for it.
        wait(None, 0.1)
    return [c for c in clients if c.version is not None]


class GameServer:
    """A host that accepts peers on `address` (port 0: any free one). Received
    packets land in `inbox` as (peer id, Received); `on_connect(peer, data)`
    may refuse a peer by disconnecting it."""

    def __init__(self, address="127.0.0.3", peers=4, on_connect=None, on_receive=None):
        self.host = enet.Host(enet.Address(address.encode(), 0), peers, 1, 0, 0)
        self.host.compress_with_range_coder()
        self.port = self.host.address.port
        self.peers = {}
        self.connects = []  # (peer id, connection data) in order
        self.disconnects = []  # peer ids in order
        self.inbox = []
        self.on_connect = on_connect
        self.on_receive = on_receive
        _LIVE_HOSTS.append(self)

    def on_event(self, event):
        key = event.peer.incomingPeerID
        if event.type == enet.EVENT_TYPE_CONNECT:
            self.peers[key] = event.peer
            self.connects.append((key, event.data))
            if self.on_connect:
                self.on_connect(event.peer, event.data)
        elif event.type == enet.EVENT_TYPE_DISCONNECT:
            self.peers.pop(key, None)
            self.disconnects.append(key)
        elif event.type == enet.EVENT_TYPE_RECEIVE:
            got = Received(event.packet.data, event.packet.flags, event.channelID, OUT)
            self.inbox.append((key, got))
            if self.on_receive:
                self.on_receive(event.peer, got)

    def send(self, peer, data, reliable=True):
        flags = enet.PACKET_FLAG_RELIABLE if reliable else 0
        return peer.send(0, enet.Packet(data, flags))

    def received(self, name):
        return [got.packet for _, got in self.inbox if got.name == name]

    def close(self):
        for peer in list(self.peers.values()):
            peer.disconnect_now(5)
        if self.host is not None:
            self.host.flush()
        if self in _LIVE_HOSTS:
            _LIVE_HOSTS.remove(self)
        self.host = None


# --- our programs ------------------------------------------------------------

def _die_with_parent():
    """Runs in each child before exec: a test killed by a time-out takes its
    servers, clients and displays with it."""
    import ctypes
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def end_process(process):
    """SIGTERM, as a user's session ends a program; a kill after 5 s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def remove_scratch(folder):
    """A scratch folder goes unless PM_KEEP_TEST_FILES is set (not "0")."""
    if os.environ.get("PM_KEEP_TEST_FILES", "") in ("", "0"):
        shutil.rmtree(folder, ignore_errors=True)


class ServerProcess:
    """pitchmoor-server on its own loopback address and a free port, in a
    scratch folder that goes with it. `log()` is what it wrote so far."""

    def __init__(self, binary, address="127.0.0.3", args=()):
        self.address = address
        self.folder = tempfile.mkdtemp(prefix="pm-conformance-")
        self._log = open(os.path.join(self.folder, "server.log"), "w+")
        command = [binary, "--bind", address, "--port", "0", "--no-lan",
                   "--database", os.path.join(self.folder, "db.sqlite")] + list(args)
        self.process = subprocess.Popen(command, cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        self.port = None
        deadline = time.monotonic() + 15
        while self.port is None and time.monotonic() < deadline and self.process.poll() is None:
            found = re.search(r"listening on [0-9.]+:(\d+)", self.log())
            if found:
                self.port = int(found.group(1))
            else:
                time.sleep(0.05)
        if self.port is None:
            self.stop()
            raise RuntimeError("pitchmoor-server did not start:\n" + self.log())

    def log(self):
        with open(self._log.name) as log:
            return log.read()

    def stop(self):
        end_process(self.process)
        self._log.close()
        remove_scratch(self.folder)


class Display:
    """An Xvfb display of the test's own, so the keys it presses reach only
    the window it started."""

    def __init__(self, size="1024x768x24"):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
                                        pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("Xvfb gave no display")
        self.name = ":" + number

    def env(self):
        env = dict(os.environ, DISPLAY=self.name, LIBGL_ALWAYS_SOFTWARE="1")
        env.pop("XAUTHORITY", None)
        return env

    def keys(self, *keys):
        """Presses and releases each key (xdotool's names) in turn."""
        subprocess.run(["xdotool", "key", "--delay", "150"] + list(keys), env=self.env(), check=True)

    def hold(self, key, seconds):
        """Holds a key down for `seconds`, servicing the hosts meanwhile."""
        subprocess.run(["xdotool", "keydown", key], env=self.env(), check=True)
        wait(None, seconds)
        subprocess.run(["xdotool", "keyup", key], env=self.env(), check=True)

    def press_button(self, button, seconds):
        """Holds a mouse button down for `seconds`, servicing the hosts."""
        subprocess.run(["xdotool", "mousedown", str(button)], env=self.env(), check=True)
        wait(None, seconds)
        subprocess.run(["xdotool", "mouseup", str(button)], env=self.env(), check=True)

    def stop(self):
        self.process.terminate()
        self.process.wait()


DEFAULT_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "config.ini")


class ClientProcess:
    """The pitchmoor client started with `-kro://address` in `display`, in a
    scratch folder of its own: the run folder's data folders linked in and the
    default config.ini with `name` set, so its settings, logs, saved maps and
    map cache are the test's alone. Its console output is kept for the test."""

    DATA = ("png", "fonts", "kv6", "wav")

    def __init__(self, binary, display, address, name="Conformer"):
        run = os.path.dirname(binary)
        self.folder = tempfile.mkdtemp(prefix="pm-conformance-client-")
        for data in self.DATA:
            os.symlink(os.path.join(run, data), os.path.join(self.folder, data))
        with open(DEFAULT_CONFIG) as shipped:
            config = re.sub(r"(?m)^name\s*=.*$", "name = " + name, shipped.read(), count=1)
        with open(os.path.join(self.folder, "config.ini"), "w") as copy:
            copy.write(config)
        self._log = open(os.path.join(self.folder, "client.log"), "w+")
        self._final = None
        self.process = subprocess.Popen([binary, "-kro://" + address], cwd=self.folder,
                                        env=display.env(), stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def log(self):
        if self._final is not None:
            return self._final
        with open(self._log.name, errors="replace") as log:
            return log.read()

    def running(self):
        return self.process.poll() is None

    def stop(self):
        end_process(self.process)
        self._final = self.log()
        self._log.close()
        remove_scratch(self.folder)


# --- running the tests ---------------------------------------------------------

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def main():
    """Runs the calling file's unittest cases (names on the command line pick
    some); exits 77, a skip, when Debian's python3-enet is missing."""
    import unittest
    if enet is None:
        print("SKIP: the python3-enet module (Debian's python3-enet) is not installed")
        sys.exit(SKIP)
    sys.exit(0 if unittest.main(module="__main__", exit=False, verbosity=2).result.wasSuccessful() else 1)


def env_path(name):
    """A path the CTest registration passes in the environment."""
    value = os.environ.get(name)
    if not value:
        print("SKIP: %s is not set (run through ctest)" % name)
        sys.exit(SKIP)
    return value
