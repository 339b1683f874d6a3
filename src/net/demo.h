#pragma once
// Demos in the client: recording every packet the server sends with its time,
// the local player's view 20 times a second and a keyframe of the game state
// every 10 s of game time (the file format is the demo library's,
// demo/demo.h); and playing a demo back, its packets going through the same
// handlers as live ones while nothing is sent anywhere. Main thread only.
//
// network.cpp is the seam: every received packet reaches
// demo_record_packet, network_update calls demo_record_frame once a frame and,
// while a demo plays, hands its frame to demo_play_update instead of the
// connection.

#include "demo/demo.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ------------------------------------------------------------------ the state

// The records the handlers keep, as a keyframe holds them: the game state,
// every player slot in use, the local inventory, chat and event lines and the
// notification (times as ages before `now`, window_time seconds).
DemoKeyframe demo_state_capture(float now);
// The local player's view now: its body, tool, keys and the camera.
DemoView demo_view_capture();
// Back to a keyframe: the client state reset (client_state_reset), then its
// records with their ages counted back from `now`, and its map (VXL bytes)
// put in place. Only the chunks of columns that differ from the map shown are
// re-meshed, so a seek shows no loading screen. False when the map does not
// decode (the columns before the damage are kept).
bool demo_state_restore(const DemoKeyframe& state, const uint8_t* vxl, size_t vxl_size, float now);

// ------------------------------------------------------------------ recording

// The folder of automatic recordings: "demos" in the run folder; app points it
// at the layout's demos folder (base/paths.h) at start.
extern const char* demo_folder;
// Record every game joined from now on (the record_demos setting).
void demo_record_set_auto(bool on);
// The next game joined is recorded to this file (--record FILE); a later map
// of the same connection goes to FILE with "_2", "_3"... before its extension.
void demo_record_to(const char* path);
// The server's name as the browser lists it, for the next recording's header
// and file name (the address is used when there is none).
void demo_record_server_name(const char* name);
// F10: ends the recording, or starts one now (with a keyframe, when a map is
// in play; otherwise from the next map start).
void demo_record_toggle();
bool demo_recording();
// The recording's time now, milliseconds (0 while none is open).
uint32_t demo_record_time_ms();
// The file being written, or "".
const std::string& demo_record_path();
// Every packet received, id byte first (network_update).
void demo_record_packet(const uint8_t* packet, size_t length);
// Once a frame: the view every 50 ms, a keyframe when one is due, the file
// flushed; a recording whose connection ended is finished.
void demo_record_frame();
// Finishes the recording (the connection ended, the program exits).
void demo_record_stop();

// ------------------------------------------------------------------ playback

// Opens a demo and shows its start; false with what is wrong. Ends a
// recording and a connection first.
bool demo_play_open(const char* path, std::string* error);
void demo_play_close();
bool demo_playing();
const DemoFile* demo_play_file();
const std::string& demo_play_path();
uint32_t demo_play_time_ms();
uint32_t demo_play_duration_ms();
bool demo_play_paused();
void demo_play_set_paused(bool paused);
// 0.25 to 8 (clamped).
float demo_play_speed();
void demo_play_set_speed(float speed);
// How fast the simulation runs against real time: 0 while paused, else the
// speed; 1 when no demo plays.
double demo_play_time_scale();
// Goes to `time_ms` (clamped to the demo): the keyframe before it, then its
// packets up to there with the simulation between them. False with the
// reason when the file turns out damaged there.
bool demo_play_seek(uint32_t time_ms, std::string* error);
// Seeks to a moment before the next kill after now; false when there is none.
bool demo_play_next_kill(std::string* error);
// The message of the last failure while playing ("" when none).
const std::string& demo_play_error();
// The recorder's view at the current time (between two view records, the
// camera moves in a straight line); false when the demo has no views.
bool demo_play_view(DemoView* view);
// What the playback looks through: the recording player's own view (demos
// with view records), the eyes of a followed player, an orbit around it, or a
// camera flown with the movement keys.
enum DemoCamera { DEMO_CAMERA_RECORDER = 0, DEMO_CAMERA_EYES = 1, DEMO_CAMERA_ORBIT = 2, DEMO_CAMERA_FREE = 3 };
int demo_play_camera();
void demo_play_set_camera(int which);
// The next (+1) or previous (-1) player on a side to follow, any team.
void demo_play_follow(int direction);
// The followed player's id, or -1 while none is.
int demo_play_followed();
// The playback's frame: the clock moves on by the real time since the last
// call times the speed, and every record due is played. From network_update.
void demo_play_update();
