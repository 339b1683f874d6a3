#include "core/keys.h"

List<KeyBinding> key_bindings;
int key_state[KEY_STATE_SIZE];
KeysPlatform keys_platform = {};
