"""The conformance peer's own codec, checked against the protocol's payload
sizes per id and a few packets worked out by hand, so that the guard is not
wrong in the same way as what it guards."""

import struct
import unittest

import peer
from peer import CodecError, IN, OUT, decode, encode

# (name, payload bytes) of every fixed layout, as the protocol lists them per id.
PAYLOAD_SIZES = [
    ("position_data", 12), ("orientation_data", 12), ("input_data", 2), ("weapon_input", 2),
    ("set_hp", 10), ("hit", 2), ("grenade", 29), ("set_tool", 2), ("set_color", 4),
    ("existing_player", 11), ("move_object", 14), ("create_player", 15), ("block_action", 14),
    ("block_line", 25), ("kill_action", 4), ("chat_in", 2), ("player_left", 1),
    ("territory_capture", 3), ("progress_bar", 7), ("intel_capture", 2), ("intel_pickup", 1),
    ("intel_drop", 13), ("fog_color", 4), ("weapon_reload", 3), ("change_team", 2),
    ("change_weapon", 2), ("map_cached", 1), ("version_response", 4), ("player_properties", 11),
]


class CodecTest(unittest.TestCase):

    def test_fixed_layouts_have_their_sizes(self):
        for name, size in PAYLOAD_SIZES:
            with self.subTest(name):
                self.assertEqual(struct.calcsize("<" + peer.LAYOUTS[name][2]), size)

    def test_packets_worked_out_by_hand(self):
        cases = [
            ("join request for abc", encode("existing_player", player=3, team=0, weapon=1, tool=2, kills=0,
                                            blue=1, green=2, red=3, name="abc"), 16),
            ("extension reply", encode("ext_info", extensions=peer.CLIENT_EXTENSIONS), 10),
            ("version response", encode("version_response", client=ord("P"), major=0, minor=1, revision=5,
                                        text="abc"), 5 + 3),
            ("state data, CTF", encode("state_data", player=0), 1 + 31 + 52),
            ("state data, TC", encode("state_data", player=0, mode=peer.TC), 1 + 31 + 209),
        ]
        for label, data, length in cases:
            with self.subTest(label):
                self.assertEqual(len(data), length)
        self.assertEqual(encode("ext_info", extensions=peer.CLIENT_EXTENSIONS),
                         bytes.fromhex("3c040001c001c101c201"))

    def test_world_update_forms_by_length(self):
        cases = [(600, 24, 25), (625, 25, 25), (48, 24, 2), (100, 25, 4), (101, None, 0), (0, None, 0)]
        for length, form, count in cases:
            with self.subTest(length=length):
                data = bytes([2]) + bytes(length)
                if form is None:
                    self.assertRaises(CodecError, decode, data, IN)
                else:
                    update = decode(data, IN)
                    self.assertEqual((update.form, len(update.entries)), (form, count))

    def test_map_start_forms(self):
        self.assertEqual(decode(struct.pack("<BI", 18, 1234), IN).crc, None)
        start = decode(encode("map_start", size=5, crc=0x12345678, map_name="hill"), IN)
        self.assertEqual((start.size, start.crc, start.map_name), (5, 0x12345678, "hill"))
        self.assertRaises(CodecError, decode, struct.pack("<BII", 18, 5, 1) + b"hill", IN)

    def test_sizes_off_the_layout_are_errors(self):
        cases = [(bytes([13]) + bytes(13), IN), (bytes([13]) + bytes(15), OUT), (bytes([9]) + bytes(11), OUT),
                 (bytes([34]) + bytes(3), OUT), (bytes([60, 2, 0, 1]), IN), (bytes([15]) + bytes(40), IN),
                 (bytes([29, 1, 0]), IN), (bytes([200]), IN), (b"", OUT)]
        for data, direction in cases:
            with self.subTest(data=data[:4], direction=direction):
                self.assertRaises(CodecError, decode, data, direction)
        self.assertEqual(decode(bytes([5]) + bytes(14), IN).health, 0)  # set-hp may be longer

    def test_vxl_walker(self):
        air, solid = bytes((0, 64, 63, 0)), bytes((0, 0, 0, 0)) + b"\x28\x40\x67\x7f"
        self.assertEqual(list(peer.vxl_walk(air + solid, 2, 1)), [64, 0])
        tunnel = bytes((3, 10, 10, 0)) + bytes(8) + bytes((0, 20, 20, 15)) + bytes(4)
        self.assertEqual(list(peer.vxl_walk(tunnel, 1, 1)), [10])
        with self.assertRaises(CodecError):
            peer.vxl_walk((air + solid)[:-1], 2, 1)
        with self.assertRaises(CodecError):
            peer.vxl_walk(air + solid + b"\0", 2, 1)
        flat = peer.vxl_heightmap(lambda x, y: 60 if (x, y) != (1, 1) else 58, 4, 4)
        tops = peer.vxl_walk(flat, 4, 4)
        self.assertEqual((tops[5], tops[0]), (58, 60))
        # The raised column is coloured down to where its neighbours' air ends.
        self.assertEqual(flat[8 * 5:8 * 5 + 4], bytes((0, 58, 59, 0)))


if __name__ == "__main__":
    peer.main()
