#pragma once
// The handlers of the packets a server sends about the running game: players
// joining, spawning, moving, fighting and leaving, chat, the game mode's
// objects, the local inventory, and the protocol's own questions (handshake,
// version, extensions). Each takes one packet's payload (the bytes after the id
// byte), decodes it with the protocol library and ignores a payload too short
// for its record; none reads past payload + length. They write the player
// slots and the local inventory (game/player.h), the camera, the game-state
// records (game/gamestate.h), the chat history and the notification, and ask
// for sounds through player_sound_request; the block edits go to the world
// (world/blocks.h). Main thread only, from network_update; the grenade handler
// takes the grenade list's lock, the block edits the map lock.
//
// Wire positions and directions are in the map frame; the slots and the camera
// keep the render frame (core/coords.h converts). Names are cut to 19
// characters. Chat colours are packed with red in the low byte.

#include "net/network.h"

#include <cstddef>
#include <cstdint>

// Where a server may put anything: the map with a margin on every side
// (players stand above the top layer, a free camera may stray past the edges),
// so map-frame x and y within -64 .. 576 and z within -64 .. 128. Every handler
// refuses points beyond it, and points or directions that are not finite
// (directions also when longer than 2), so nothing they store can reach a
// float-to-int conversion out of range.
constexpr float HANDLERS_POINT_MARGIN = 64.0f;
bool handlers_point_ok(float x, float y, float z);
bool handlers_direction_ok(float x, float y, float z);

// Fills the dispatch table with these handlers and the map transfer's (map
// start, chunks, state data). Ids without a handler stay null.
void handlers_install(NetworkHandler table[256]);

void read_PacketPositionData(const uint8_t* payload, size_t length);
void read_PacketOrientationData(const uint8_t* payload, size_t length);
void read_PacketWorldUpdate(const uint8_t* payload, size_t length);
void read_PacketInputData(const uint8_t* payload, size_t length);
void read_PacketWeaponInput(const uint8_t* payload, size_t length);
void read_PacketSetHP(const uint8_t* payload, size_t length);
void read_PacketGrenade(const uint8_t* payload, size_t length);
void read_PacketSetTool(const uint8_t* payload, size_t length);
void read_PacketSetColor(const uint8_t* payload, size_t length);
void read_PacketExistingPlayer(const uint8_t* payload, size_t length);
void read_PacketShortPlayerData(const uint8_t* payload, size_t length);
void read_PacketMoveObject(const uint8_t* payload, size_t length);
void read_PacketCreatePlayer(const uint8_t* payload, size_t length);
// The block edits, with the acting player's block colour (world/blocks.h).
void read_PacketBlockAction(const uint8_t* payload, size_t length);
void read_PacketBlockLine(const uint8_t* payload, size_t length);
void read_PacketKillAction(const uint8_t* payload, size_t length);
void read_PacketChatMessage(const uint8_t* payload, size_t length);
void read_PacketPlayerLeft(const uint8_t* payload, size_t length);
void read_PacketTerritoryCapture(const uint8_t* payload, size_t length);
void read_PacketProgressBar(const uint8_t* payload, size_t length);
void read_PacketIntelCapture(const uint8_t* payload, size_t length);
void read_PacketIntelPickup(const uint8_t* payload, size_t length);
void read_PacketIntelDrop(const uint8_t* payload, size_t length);
void read_PacketRestock(const uint8_t* payload, size_t length);
void read_PacketFogColor(const uint8_t* payload, size_t length);
void read_PacketWeaponReload(const uint8_t* payload, size_t length);
void read_PacketChangeWeapon(const uint8_t* payload, size_t length);
void read_PacketHandshakeInit(const uint8_t* payload, size_t length);
void read_PacketVersionRequest(const uint8_t* payload, size_t length);
void read_PacketExtInfo(const uint8_t* payload, size_t length);
void read_PacketPlayerProperties(const uint8_t* payload, size_t length);
