#pragma once
// Drawing players from their models: bodies, tools and the first-person view
// model. Until the player models are assembled it draws nothing. Main thread
// only (the GL context).

struct Player;

// Draws one player at the current view; `id` is its slot, or 256 for a
// preview figure that is nobody. For the local slot in first person the frame
// calls it as the view model, with the projection already moved.
void player_draw(Player* player, int id);
