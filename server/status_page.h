#pragma once
// The operator's view of a running server over --http: /status, an HTML page
// (server name, map, mode, time left, scores, and every player with team,
// kills, deaths and ping), and /stats.json, the same as JSON with the top
// players of the database. Neither shows an address. Server loop only.

#include <string>

struct Server;

std::string status_page_html(Server* server, double now);
std::string status_page_json(Server* server, double now);
