// Play over slow links: scripted clients of the protocol reach a server in
// this process through the link emulator (support/link_relay.h) with a home
// link's round trip, jitter and loss, and what they see is checked against
// what the server holds.
#include "integration/server/server_fixture.h"
#include "link_relay.h"

#include "sim/movement.h"

#include <cmath>
#include <random>

namespace {

// A player that walks by the movement rules on the server's map, as the
// program moves its own player: it strafes one way and the other, and says
// where it is as the program does (its keys when they change, its position
// at most once a second after moving).
struct Walker {
    ScriptedClient* client = nullptr;
    uint8_t id = 0;
    MoveState body{};
    double clock = 0; // the body has been stepped up to here
    uint8_t keys = 0;
    double turn_at = 0;
    Vec3f sent{};
    double sent_at = -10;

    // Drops the body at map point `where` and lets it land.
    void start(const BlockMap& map, Vec3f where, double now) {
        body.position = body.smooth_pos = map_to_render_point(where);
        body.look_dir = map_to_render_dir({0, -1, 0}); // facing -y, so the strafe runs along x
        body.tool = TOOL_GUN;
        SimMap view = sim_map_of<blockmap_is_solid>(&map);
        for (int i = 0; i < 120; i++) sim_player_step(view, &body, float(i) / 60);
        clock = now;
        turn_at = now;
        client->send(PacketOrientationData{0, -1, 0});
    }
    void step(const BlockMap& map, double now) {
        if (now >= turn_at) {
            keys = keys == INPUT_LEFT ? INPUT_RIGHT : INPUT_LEFT;
            client->send(PacketInputData{id, keys});
            turn_at = now + 1.5;
        }
        body.keys = keys;
        SimMap view = sim_map_of<blockmap_is_solid>(&map);
        while (clock + MOVE_STEP_SECONDS <= now) {
            clock += MOVE_STEP_SECONDS;
            sim_player_step(view, &body, float(clock - double(int(clock / 1000) * 1000)));
        }
        Vec3f p = render_to_map_point(body.position);
        float dx = p.x - sent.x, dy = p.y - sent.y, dz = p.z - sent.z;
        if (now - sent_at > 1.0 && dx * dx + dy * dy + dz * dz > 0.01f) {
            client->send(PacketPositionData{p.x, p.y, p.z});
            sent = p;
            sent_at = now;
        }
    }
    Vec3f where() const { return render_to_map_point(body.position); }
};

class LinkTest : public ServerNetTest {
protected:
    int capacity() const override { return 12; }

    // A client whose waits also move the walkers and the server's clock.
    ScriptedClient& link_client() {
        clients.push_back(std::make_unique<ScriptedClient>([this] { link_pump(); }));
        return *clients.back();
    }
    void link_pump() {
        double now = server_clock();
        for (Walker* w : walkers) w->step(server->game.map.blocks, now);
        if (between_pumps) between_pumps();
        pump();
    }
    // A link with this round trip (half of it each way), jitter each way and loss each way.
    LinkRelay& link(double rtt, double jitter, double loss, uint32_t seed) {
        relays.push_back(std::make_unique<LinkRelay>());
        LinkSettings way{rtt / 2, jitter, loss};
        EXPECT_TRUE(relays.back()->start("127.0.0.1", port, way, way, seed));
        return *relays.back();
    }
    void TearDown() override {
        clients.clear();
        relays.clear();
        ServerNetTest::TearDown();
    }

    std::vector<Walker*> walkers;
    std::function<void()> between_pumps;
    std::vector<std::unique_ptr<LinkRelay>> relays;
};

// The server's greeting up to the state data, answered as the program
// answers it, a step at a time beside the rest of a test's work; everything
// after the state data stays queued in order.
struct InOrderDownload {
    JoinTranscript got;
    bool done = false;
    // Takes what has arrived; true once the state data has.
    bool step(ScriptedClient& client) {
        while (!client.inbox.empty() && !done) {
            std::vector<uint8_t> p = std::move(client.inbox.front());
            client.inbox.pop_front();
            switch (p[0]) {
            case PacketExtInfo::ID: client.send(PacketExtInfo{{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}}); break;
            case PacketVersionRequest::ID: client.send(PacketVersionResponse{'t', 0, 1, 5, "link test"}); break;
            case PacketMapStart::ID:
                packet_from_bytes(p.data(), p.size(), &got.map_start);
                client.send(PacketMapCached{0});
                break;
            case PacketMapChunk::ID: got.zlib.insert(got.zlib.end(), p.begin() + 1, p.end()); break;
            case PacketStateData::ID: done = packet_from_bytes(p.data(), p.size(), &got.state); break;
            default: break;
            }
        }
        return done;
    }
};

// Where a body stands on the flat floor at (x, y), map frame.
Vec3f standing(const BlockMap& map, float x, float y) {
    MoveState body{};
    body.position = map_to_render_point({x, y, 45});
    body.look_dir = {1, 0, 0};
    SimMap view = sim_map_of<blockmap_is_solid>(&map);
    for (int i = 0; i < 180; i++) sim_player_step(view, &body, float(i) / 60);
    return render_to_map_point(body.position);
}

// Three riflemen aim at one walking target 25 blocks off on open ground: one
// on loopback, one 150 ms +- 20 ms away, and one as far away but shut in a
// box of blocks. Every hit each claims is one its own view allowed; the
// server takes those it could have made. The target is kept alive, so every
// shot meets a live, moving body.
TEST_F(LinkTest, HitsFromFarAwayCountAsOftenAsNearOnesButNotThroughWalls) {
    BlockMap& map = server->game.map.blocks;
    const float SHOOTER_Y = 100.5f;
    const float SHOOTER_X[3] = {80.5f, 100.5f, 120.5f}; // near, far, far and walled in
    // The box: a ring of blocks two high over the head, with a roof.
    for (int z = 40; z <= 61; z++)
        for (int y = 97; y <= 104; y++)
            for (int x = 117; x <= 124; x++)
                if (z == 40 || x == 117 || x == 124 || y == 97 || y == 104) blockmap_set(&map, x, y, z, 0x808080);

    ScriptedClient& target = link_client();
    JoinTranscript tt;
    ASSERT_TRUE(scripted_enter(target, port, 1, WEAPON_RIFLE, "target", &tt));
    ScriptedClient* shooters[3] = {&link_client(), &link_client(), &link_client()};
    LinkRelay& far1 = link(0.150, 0.010, 0, 11);
    LinkRelay& far2 = link(0.150, 0.010, 0, 12);
    const uint16_t ports[3] = {port, far1.port(), far2.port()};
    uint8_t ids[3];
    for (int i = 0; i < 3; i++) {
        JoinTranscript t;
        ASSERT_TRUE(scripted_enter(*shooters[i], ports[i], 0, WEAPON_RIFLE, "shooter", &t)) << i;
        ids[i] = t.state.player_id;
        Vec3f at = standing(map, SHOOTER_X[i], SHOOTER_Y);
        ASSERT_TRUE(shooters[i]->send(PacketPositionData{at.x, at.y, at.z}));
    }
    Walker walker;
    walker.client = &target;
    walker.id = tt.state.player_id;
    walker.start(map, {100.5f, 125.5f, 40}, server_clock());
    walkers.push_back(&walker);
    Slot& body = server->game.slots[walker.id];
    between_pumps = [&] {
        if (body.alive && body.health < 100) body.health = 100;
    };

    // Each fires 100 shots at the rifle's pace, aiming where it last saw the target.
    constexpr int SHOTS = 100;
    int fired[3] = {0, 0, 0};
    double next[3];
    Vec3f seen[3];
    for (int i = 0; i < 3; i++) {
        next[i] = server_clock() + 1.0 + 0.17 * i;
        seen[i] = walker.where();
    }
    int hits[3] = {0, 0, 0};
    auto count_hits = [&] {
        for (const std::vector<uint8_t>& bytes : target.take_all(PacketSetHP::ID)) {
            PacketSetHP hp;
            ASSERT_TRUE(packet_from_bytes(bytes.data(), bytes.size(), &hp));
            for (int i = 0; i < 3; i++)
                if (std::fabs(hp.source_x - SHOOTER_X[i]) < 1.0f) hits[i]++;
        }
        target.inbox.clear();
    };
    while (fired[0] + fired[1] + fired[2] < 3 * SHOTS) {
        for (int i = 0; i < 3; i++) {
            for (const std::vector<uint8_t>& bytes : shooters[i]->take_all(PacketWorldUpdate::ID)) {
                PacketWorldUpdate u;
                if (!packet_from_bytes(bytes.data(), bytes.size(), &u)) continue;
                for (const PacketWorldUpdateEntry& e : u.entries)
                    if (e.player_id == walker.id) seen[i] = {e.x, e.y, e.z};
            }
            shooters[i]->inbox.clear();
            if (fired[i] == SHOTS || server_clock() < next[i]) continue;
            float dx = seen[i].x - SHOOTER_X[i], dy = seen[i].y - SHOOTER_Y, length = std::hypot(dx, dy);
            ASSERT_TRUE(shooters[i]->send_together({packet_to_bytes(PacketOrientationData{dx / length, dy / length, 0}),
                                                    packet_to_bytes(PacketWeaponInput{ids[i], BUTTON_PRIMARY}),
                                                    packet_to_bytes(PacketHit{walker.id, HIT_LEGS})}));
            fired[i]++;
            next[i] += 0.505;
        }
        count_hits();
        target.poll(1);
    }
    target.wait_until([] { return false; }, 1.0); // the last hits on their way
    count_hits();

    EXPECT_GE(hits[0], 95) << "on loopback";
    EXPECT_GE(hits[1], 95) << "150 ms away";
    EXPECT_GE(hits[1], hits[0] - 3) << "as often as on loopback";
    EXPECT_EQ(hits[2], 0) << "through the walls of its box";
    EXPECT_TRUE(body.alive);
}

// Eight players build, dig and draw lines in one small patch for a minute,
// each 100 ms +- 20 ms away with 3 % of the datagrams lost each way, joining
// one after another while the others are at it. Each keeps its own map as
// the program does: the download, then every block action and line the
// server sends, built in the colour it last heard that player had. At the
// end every map is the server's.
TEST_F(LinkTest, EightBuildersUnderLossEndWithTheServersMap) {
    constexpr int BUILDERS = 8;
    constexpr double PLAY_SECONDS = 60.0;
    struct Builder {
        ScriptedClient* client = nullptr;
        uint8_t id = 0;
        InOrderDownload download;
        std::unique_ptr<ServerMap> map; // once downloaded
        PacketColor colors[256];
        uint8_t tool = TOOL_GUN;
        bool spawned = false;
        double next_action = 0;
        std::mt19937 rng;
    };
    std::vector<Builder> builders(BUILDERS);
    auto apply = [](Builder& b) {
        for (const std::vector<uint8_t>& bytes : b.client->inbox) {
            switch (bytes[0]) {
            case PacketCreatePlayer::ID: {
                PacketCreatePlayer r;
                if (!packet_from_bytes(bytes.data(), bytes.size(), &r)) break;
                b.colors[r.player_id] = {111, 111, 111};
                if (r.player_id == b.id) {
                    b.spawned = true;
                    b.tool = TOOL_GUN;
                }
                break;
            }
            case PacketExistingPlayer::ID: {
                PacketExistingPlayer r;
                if (packet_from_bytes(bytes.data(), bytes.size(), &r)) b.colors[r.player_id] = r.color;
                break;
            }
            case PacketSetColor::ID: {
                PacketSetColor r;
                if (packet_from_bytes(bytes.data(), bytes.size(), &r)) b.colors[r.player_id] = r.color;
                break;
            }
            case PacketBlockAction::ID: {
                PacketBlockAction r;
                if (packet_from_bytes(bytes.data(), bytes.size(), &r))
                    server_map_block_action(b.map.get(), r.action, r.x, r.y, r.z, b.colors[r.player_id]);
                break;
            }
            case PacketBlockLine::ID: {
                PacketBlockLine r;
                if (packet_from_bytes(bytes.data(), bytes.size(), &r))
                    server_map_block_line(b.map.get(), r.start_x, r.start_y, r.start_z, r.end_x, r.end_y, r.end_z,
                                          b.colors[r.player_id]);
                break;
            }
            default:
                break;
            }
        }
        b.client->inbox.clear();
    };
    auto act = [](Builder& b) {
        std::uniform_int_distribution<int> coord(0, 7), pick(0, 99);
        auto use = [&](uint8_t tool) {
            if (b.tool != tool) b.client->send(PacketSetTool{b.id, tool});
            b.tool = tool;
        };
        int x = 100 + coord(b.rng), y = 100 + coord(b.rng), z = 54 + coord(b.rng);
        int kind = pick(b.rng);
        if (kind < 25) {
            // The server passes a colour on to the others; its player knows it already.
            PacketColor color{uint8_t(pick(b.rng) * 2), uint8_t(b.id * 30), uint8_t(kind * 20)};
            b.client->send(PacketSetColor{b.id, color});
            b.colors[b.id] = color;
        } else if (kind < 55) {
            use(TOOL_BLOCK);
            b.client->send(PacketBlockAction{b.id, BLOCK_ACTION_BUILD, x, y, z});
        } else if (kind < 70) {
            use(TOOL_BLOCK);
            b.client->send(PacketBlockLine{b.id, x, y, z, x + coord(b.rng) / 2, y, z - coord(b.rng) / 2});
        } else if (kind < 85) {
            use(TOOL_SPADE);
            b.client->send(PacketBlockAction{b.id, BLOCK_ACTION_DESTROY, x, y, z});
        } else {
            use(TOOL_SPADE);
            b.client->send(PacketBlockAction{b.id, BLOCK_ACTION_SPADE, x, y, z});
        }
    };

    // The downloads are slow enough for the others to build meanwhile.
    server->game.config.map_rate = 48 * 1024;
    double start = server_clock();
    int joined = 0;
    // Joins are staggered, so the later ones download a map under edit.
    while (server_clock() - start < PLAY_SECONDS) {
        if (joined < BUILDERS && server_clock() - start >= 2.0 * joined) {
            Builder& b = builders[size_t(joined)];
            b.client = &link_client();
            b.rng.seed(uint32_t(joined) * 7919u + 1);
            LinkRelay& relay = link(0.100, 0.010, 0.03, 100 + uint32_t(joined));
            ASSERT_TRUE(b.client->connect(relay.port(), 3, 10.0)) << joined;
            joined++;
        }
        for (int i = 0; i < joined; i++) {
            Builder& b = builders[size_t(i)];
            if (!b.map) {
                if (!b.download.step(*b.client)) continue;
                b.map = std::make_unique<ServerMap>();
                uint32_t crc = 0;
                ASSERT_TRUE(decode_download(b.download.got, &b.map->blocks, &crc)) << i;
                ASSERT_EQ(crc, b.download.got.map_start.crc32) << i;
                for (PacketColor& c : b.colors) c = {111, 111, 111};
                b.id = b.download.got.state.player_id;
                // What follows the state data (the edits since the map's
                // image was made, who is here) stays queued for apply().
                PacketExistingPlayer request{};
                request.player_id = b.id;
                request.team = int8_t(i % 2);
                request.weapon = WEAPON_RIFLE;
                request.tool = TOOL_GUN;
                request.name = "builder";
                ASSERT_TRUE(b.client->send(request));
            }
            apply(b);
            // A little slower than the block tool allows, so the server refuses none for pace.
            if (b.spawned && server_clock() >= b.next_action) {
                act(b);
                b.next_action = server_clock() + 0.55;
            }
        }
        builders[0].client->poll(1);
    }
    ASSERT_EQ(joined, BUILDERS);
    // Quiet: what is on its way arrives.
    builders[0].client->wait_until([] { return false; }, 3.0);
    uint32_t server_crc = server_map_image(&server->game.map)->crc32;
    EXPECT_GT(server->game.map.edits, 200u) << "they did build and dig";
    for (int i = 0; i < BUILDERS; i++) {
        Builder& b = builders[size_t(i)];
        ASSERT_TRUE(b.map) << "builder " << i << " has its map";
        apply(b);
        EXPECT_FALSE(b.client->disconnected) << i;
        EXPECT_EQ(server_map_image(b.map.get())->crc32, server_crc) << "builder " << i;
    }
    uint64_t lost = 0;
    for (const auto& r : relays) lost += r->up().dropped + r->down().dropped;
    EXPECT_GT(lost, 100u) << "the links did lose datagrams";
    size_t zlib = builders[BUILDERS - 1].download.got.zlib.size();
    EXPECT_GT(zlib, size_t(48 * 1024)) << "a download took more than a second of the others' building";
}

} // namespace
