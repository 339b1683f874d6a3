#include "render/player_draw.h"

void player_draw(Player*, int) {}
