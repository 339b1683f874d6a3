#include "game/effects.h"

LockedList<Grenade> grenade_list;
