#include "render/texture.h"

Texture texture_splash, texture_health, texture_block, texture_grenade;
Texture texture_semiammo, texture_smgammo, texture_shotgunammo;
Texture texture_semi, texture_smg, texture_shotgun;
Texture texture_white, texture_target, texture_indicator, texture_player, texture_medical;
Texture texture_intel, texture_command, texture_tracer;
Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
Texture texture_ui_box_empty, texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded;
Texture texture_ui_flags, texture_ui_alert;
Texture texture_palette, texture_map, texture_fog, texture_blank;
