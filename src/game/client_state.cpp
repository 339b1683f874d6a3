/*
 * Puts the client's shared globals back to a fresh start, partly by clearing them here and partly
 * through each module's own reset.
 */
#include "game/client_state.h"

#include "core/chat.h"
#include "core/keys.h"
#include "core/notification.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"

#include <cstring>

void client_state_reset() {
    // Has to come before player_reset_all, which sets only some fields: this clears the names,
    // positions and timers it leaves, and run afterwards it would wipe the colour bytes of 111.
    std::memset(players, 0, sizeof players);
    player_reset_all();
    local_player_id = 0;
    local_player = LOCAL_PLAYER_START;
    camera_reset();
    camera_look_enabled = true;
    gamestate_reset();
    tools_reset();
    block_damage_init();
    locked_list_init(tracer_list, 256);
    locked_list_init(particle_list, 256);
    locked_list_init(grenade_list, 32);
    std::memset(chat_history, 0, sizeof chat_history);
    chat_mode = 0;
    chat_input[0] = 0;
    chat_log_reset();
    notification = {};
    std::memset(key_state, 0, sizeof key_state);
}
