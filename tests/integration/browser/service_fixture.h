#pragma once
// A game service on loopback as the browser meets it: the server list, the
// version text and the news over HTTP, and one UDP port among the LAN
// discovery ports that answers "HELLO" with "HI" and "HELLOLAN" with its JSON
// description. That port is on a loopback address of the service's own
// (lan_host), so a server on 127.0.0.1 or another test's service never
// answers the browser's discovery. The browser tests only read what ServiceView says, so the
// project's own server (started with its HTTP endpoints on loopback) can stand
// in for FakeService once it serves the same things.

#include "base/version.h"
#include "net/lan.h"
#include "support/loopback_servers.h"
#include "support/own_loopback.h"

#include <lodepng.h>

#include <memory>
#include <string>
#include <vector>

namespace app_test {

struct ServiceView {
    std::string list_url;
    std::string version_url;
    std::string news_url;
    std::string download_url;
    std::string name; // the listed name of the server itself
    std::string map;
    std::string game_mode;
    int players_current = 0;
    int players_max = 0;
    std::string news_caption; // the tile that joins the server
};

class FakeService {
  public:
    static constexpr const char* NAME = "Loopback CTF";
    static constexpr const char* QUIET = "Quiet TC"; // listed, never answers pings
    static constexpr const char* WEB_TILE = "Read the news";

    // `extra_rows`: more rows of the list, each starting with a comma.
    explicit FakeService(std::string version = PITCHMOOR_VERSION, std::string extra_rows = "")
        : version_(std::move(version)), extra_rows_(std::move(extra_rows)) {
        // The game port must be one the discovery datagrams reach.
        lan_host_ = own_loopback::address({{SOCK_DGRAM, static_cast<uint16_t>(LAN_PORT_FIRST)}});
        for (int port = LAN_PORT_FIRST; port <= LAN_PORT_LAST && !game_ && !lan_host_.empty(); port++) {
            auto candidate = std::make_unique<loopback::UdpResponder>(
                [this](const std::string& bytes) { return answer(bytes); }, std::chrono::milliseconds(0),
                static_cast<uint16_t>(port), lan_host_.c_str());
            if (candidate->port() != 0) game_ = std::move(candidate);
        }
        // Pages are made when asked for: they name the HTTP port itself.
        http_ = std::make_unique<loopback::TcpServer>([this](int fd, const std::string& request) {
            auto asks = [&](const char* path) { return request.rfind("GET " + std::string(path) + " ", 0) == 0; };
            if (asks("/serverlist.json"))
                loopback::write_all(fd, loopback::http_response(200, "OK", list(), "application/json"));
            else if (asks("/pm/version/"))
                loopback::write_all(fd, loopback::http_response(200, "OK", version_, "text/plain"));
            else if (asks("/pm/news/"))
                loopback::write_all(fd, loopback::http_response(200, "OK", news(), "application/json"));
            else
                loopback::write_all(fd, loopback::http_response(404, "Not Found", ""));
            return true;
        });
    }

    bool ready() const { return game_ && game_->port() != 0 && http_->port() != 0; }
    // Where the browser's lan_address must point.
    const std::string& lan_host() const { return lan_host_; }
    uint16_t game_port() const { return game_ ? game_->port() : 0; }
    std::string identifier() const { return "kro://" + lan_host_ + ":" + std::to_string(game_port()); }
    std::string web_tile_url() const { return http_->url("/news/page"); }
    size_t list_requests() {
        size_t n = 0;
        for (const std::string& r : http_->requests()) n += r.rfind("GET /serverlist.json ", 0) == 0;
        return n;
    }

    ServiceView view() const {
        ServiceView v;
        v.list_url = http_->url("/serverlist.json");
        v.version_url = http_->url("/pm/version/");
        v.news_url = http_->url("/pm/news/");
        v.download_url = http_->url("/download");
        v.name = NAME;
        v.map = "hallway";
        v.game_mode = "ctf";
        v.players_current = 3;
        v.players_max = 12;
        v.news_caption = "Join the loopback game";
        return v;
    }

  private:
    std::string description() const {
        return "{\"name\":\"" + std::string(NAME) +
               "\",\"game_mode\":\"ctf\",\"map\":\"hallway\",\"players_current\":3,\"players_max\":12}";
    }

    std::string answer(const std::string& bytes) const {
        if (bytes == "HELLO") return "HI";
        if (bytes == "HELLOLAN") return description();
        return "";
    }

    std::string list() const {
        // The quiet server's port is closed: the game port plus one is never a
        // discovery port's responder here.
        return "[{\"name\":\"" + std::string(NAME) + "\",\"map\":\"hallway\",\"game_mode\":\"ctf\","
               "\"players_current\":3,\"players_max\":12,\"identifier\":\"" + identifier() +
               "\",\"country\":\"GB\"},"
               "{\"name\":\"" + std::string(QUIET) + "\",\"map\":\"canyon\",\"game_mode\":\"tc\","
               "\"players_current\":0,\"players_max\":16,\"identifier\":\"kro://127.0.0.1:9\",\"country\":\"ZZ\"}" +
               extra_rows_ + "]";
    }

    std::string news() const {
        std::vector<unsigned char> rgba(24 * 16 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = static_cast<unsigned char>(i % 256);
            rgba[i + 1] = 90;
            rgba[i + 2] = 200;
            rgba[i + 3] = 255;
        }
        std::vector<unsigned char> png;
        lodepng::encode(png, rgba, 24, 16);
        std::string picture = loopback::base64(png);
        return "[{\"caption\":\"Join the loopback game\",\"url\":\"" + identifier() +
               "\",\"tilesize\":1.5,\"color\":65535,\"image\":\"" + picture + "\"},"
               "{\"caption\":\"" + std::string(WEB_TILE) + "\",\"url\":\"" + web_tile_url() +
               "\",\"tilesize\":1.5,\"color\":16777215,\"image\":\"" + picture + "\"}]";
    }

    std::string version_;
    std::string extra_rows_;
    std::string lan_host_;
    std::unique_ptr<loopback::UdpResponder> game_;
    std::unique_ptr<loopback::TcpServer> http_;
};

} // namespace app_test
