#pragma once
// What a bot's eye and hands need of the shared rules: the shot test a
// client makes (the view ray against the map, then against the body boxes of
// every player it passes, as the bodies stand on the server), and where a
// grenade thrown with a given view goes. Render frame for rays (the rules'
// frame), map frame for positions. Main thread, like the Game.

#include "server/game.h"
#include "sim/body.h"
#include "sim/view_ray.h"

// The pose of slot's body for the hit test, as the movement rules have it now.
BodyPose bot_pose_of(const Slot& slot);
// The time the movement rules' step timers of slot's body run on.
float bot_body_clock(const Slot& slot);
// The eye of slot's body, render frame.
Vec3f bot_eye(const Slot& slot);

// A client's view ray from origin along dir (render frame): the first block
// within range, and the nearest body part of a live player on a team other
// than `shooter` whose horizontal distance from the origin is below range.
struct BotShot {
    int victim;       // -1: no player was hit before a block
    uint8_t part;     // HitKind, when victim >= 0
    bool block;       // a block was hit first (or nothing at all, when false and victim < 0)
    SimCell cell;     // the block, render frame
    SimCell previous; // the cell before it
};
BotShot bot_shot(const Game* game, int shooter, Vec3f origin, Vec3f dir, float range);

// Where a grenade comes to be after `fuse` seconds of flight (60 steps a
// second), thrown from `from` with velocity `velocity` (map frame, blocks per
// 1/32 s).
Vec3f bot_grenade_flight(const ServerMap* map, Vec3f from, Vec3f velocity, float fuse);
// The pitch (radians up from level) at which a grenade thrown from `from`
// towards `target` along yaw, with the thrower's own velocity added, ends
// nearest the target after `fuse` seconds; *miss receives how near (blocks).
float bot_grenade_pitch(const ServerMap* map, Vec3f from, Vec3f target, float yaw, Vec3f own_velocity, float fuse,
                        float* miss);
