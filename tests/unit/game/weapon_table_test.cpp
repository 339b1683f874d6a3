// The client reads the guns' figures from the shared table (sim/weapons.h),
// as the server and its bots do (unit/server/weapon_table_test.cpp): its
// weapon record and the ammunition it hands out carry the table's values.

#include "game/gamestate.h"
#include "game/weapon.h"
#include "sim/weapons.h"

#include <gtest/gtest.h>

namespace {

TEST(WeaponTable, TheClientsWeaponRecordAndAmmunitionAreTheSharedFigures) {
    for (int w = WEAPON_RIFLE; w <= WEAPON_SHOTGUN + 1; w++) {
        SCOPED_TRACE(w);
        const GunRules& rules = sim_gun(w);
        const WeaponSpec& client = weapon_stats(w);
        EXPECT_EQ(client.magazine, rules.magazine);
        EXPECT_EQ(client.reserve, rules.reserve);
        EXPECT_EQ(client.delay, rules.delay);
        EXPECT_EQ(client.pellets, rules.pellets);
        EXPECT_EQ(client.spread, rules.spread);
        EXPECT_EQ(client.reload_time, rules.reload_time);
        EXPECT_EQ(client.reload_per_shell, rules.reload_per_shell);
        EXPECT_EQ(client.reach, rules.reach);
        EXPECT_EQ(client.block_damage, rules.block_damage);
        int magazine = -1, reserve = -1;
        gamestate_weapon_ammo(w, &magazine, &reserve);
        EXPECT_EQ(magazine, rules.magazine);
        EXPECT_EQ(reserve, rules.reserve);
    }
    EXPECT_EQ(weapon_stats(WEAPON_SHOTGUN + 1).magazine, 0) << "a value that names no gun is no gun";
}

} // namespace
