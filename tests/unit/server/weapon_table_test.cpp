// The server and its bots read the guns' figures from the shared table
// (sim/weapons.h), as the client does (unit/game/weapon_table_test.cpp): the
// pace and damage the hit check allows, and the guns the bots carry into a
// life.

#include "game_test_util.h"

#include "server/bot.h"
#include "server/combat.h"
#include "sim/weapons.h"

#include <set>

namespace {

TEST(WeaponTable, TheServersPaceAndDamageAreTheSharedFigures) {
    for (int w = WEAPON_RIFLE; w <= WEAPON_SHOTGUN + 1; w++) {
        SCOPED_TRACE(w);
        const GunRules& rules = sim_gun(w);
        const GunRules& server = combat_weapon(uint8_t(w));
        EXPECT_EQ(server.delay, rules.delay);
        EXPECT_EQ(server.pellets, rules.pellets);
        EXPECT_EQ(combat_damage(uint8_t(w), HIT_HEAD), rules.damage.head);
        EXPECT_EQ(combat_damage(uint8_t(w), HIT_TORSO), rules.damage.torso);
        EXPECT_EQ(combat_damage(uint8_t(w), HIT_ARMS), rules.damage.arms);
        EXPECT_EQ(combat_damage(uint8_t(w), HIT_LEGS), rules.damage.legs);
        EXPECT_EQ(combat_damage(uint8_t(w), HIT_MELEE), SPADE_RULES.player_damage);
    }
}

TEST_F(GameTest, BotsStartALifeWithTheSharedMagazineAndReserveOfTheirGun) {
    Bots bots;
    ASSERT_EQ(bots_add(&bots, &game, 12, 5, now), 12);
    bots_tick(&bots, &game, now);
    std::set<int> weapons;
    for (const Bot& b : bots.bots) {
        ASSERT_TRUE(b.alive) << "bot in slot " << b.slot;
        EXPECT_EQ(b.magazine, sim_gun(b.weapon).magazine) << int(b.weapon);
        EXPECT_EQ(b.reserve, sim_gun(b.weapon).reserve) << int(b.weapon);
        weapons.insert(b.weapon);
    }
    EXPECT_EQ(weapons.size(), 3u) << "every gun is carried by some bot";
}

} // namespace
