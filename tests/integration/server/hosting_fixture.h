#pragma once
// pitchmoor-server as a host runs it (a process of its own, usually with a
// configuration file) and scripted players, each from its own loopback
// address (127.0.0.2, 127.0.0.3, ...) so that the server tells them apart by
// address as it would people on the internet.
#include "scripted_client.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HostedServer : public ::testing::Test {
  protected:
    struct Player {
        ScriptedClient* client = nullptr;
        uint8_t id = 0;
        std::string name;
        JoinTranscript transcript;
    };

    // Writes the configuration file in the server's scratch folder; its path.
    std::string write_config(const std::string& text, const std::string& name = "server.toml") {
        std::string path = server.scratch + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // A client from `address` whose waits keep every client serviced and the
    // server's output read (a server whose log is not read would stall).
    ScriptedClient& client(const char* address) {
        clients.push_back(std::make_unique<ScriptedClient>(
            [this] {
                for (auto& c : clients) c->service(0);
                server.read_available();
            },
            address));
        return *clients.back();
    }

    // Connects from address and joins (as a spectator unless a team is given).
    Player join(const char* address, const std::string& name, int8_t team = -1) {
        Player p;
        p.client = &client(address);
        p.name = name;
        EXPECT_TRUE(scripted_enter(*p.client, server.port, team, 0, name, &p.transcript)) << name << "\n" << server.output;
        p.id = p.transcript.state.player_id;
        return p;
    }

    // A chat line, at most two a second from one player: the server drops
    // lines beyond its chat rate, commands too.
    void say(const Player& p, const std::string& text) {
        double& last = said[p.client];
        p.client->wait_until([&] { return seconds() - last >= CHAT_SPACING; }, CHAT_SPACING + 1);
        last = seconds();
        p.client->send(PacketChatMessage{p.id, CHAT_KIND_GLOBAL, text});
    }
    static double seconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    static constexpr double CHAT_SPACING = 0.5;
    std::map<const ScriptedClient*, double> said;

    // Waits for a chat message of `kind` holding `part` (removing it); its text in *line.
    static bool heard(const Player& p, uint8_t kind, const std::string& part, std::string* line = nullptr,
                      double timeout = 5.0) {
        ScriptedClient& c = *p.client;
        bool found = c.wait_until(
            [&] {
                for (auto it = c.inbox.begin(); it != c.inbox.end(); ++it) {
                    PacketChatMessage m;
                    if ((*it)[0] != PacketChatMessage::ID || !packet_from_bytes(it->data(), it->size(), &m)) continue;
                    if (m.kind != kind || m.text.find(part) == std::string::npos) continue;
                    // Lines to one player come from its own id: from 255 a client takes them for a kick's reason.
                    if (kind == CHAT_KIND_SYSTEM && m.player_id != p.id) continue;
                    if (line) *line = m.text;
                    c.inbox.erase(it);
                    return true;
                }
                return false;
            },
            timeout);
        return found;
    }
    // A system line to p holding `part`.
    static bool replied(const Player& p, const std::string& part, std::string* line = nullptr, double timeout = 5.0) {
        return heard(p, CHAT_KIND_SYSTEM, part, line, timeout);
    }

    // Says the command and waits for its reply.
    bool ask(const Player& p, const std::string& command, const std::string& part, std::string* line = nullptr) {
        say(p, command);
        return replied(p, part, line);
    }

    static constexpr uint32_t NO_ANSWER = 999;
    // Connects from address and reports the code the server refuses it with
    // (0: admitted, NO_ANSWER: neither).
    uint32_t refusal(const char* address) {
        ScriptedClient& c = client(address);
        c.connect(server.port);
        c.wait_until([&] { return c.disconnected || c.count(PacketMapStart::ID) > 0; });
        if (c.disconnected) return c.disconnect_code;
        if (c.count(PacketMapStart::ID) == 0) return NO_ANSWER;
        c.disconnect();
        return 0;
    }

    void TearDown() override { clients.clear(); }

    ServerProcess server;
    std::vector<std::unique_ptr<ScriptedClient>> clients;
};
