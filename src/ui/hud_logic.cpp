/*
 * Works out what the in-game screen shows and where, leaving the drawing to its callers. Tab
 * completion runs from chat_input_complete through chat_complete to completion_score, and the
 * result goes back into chat_input, the shared buffer that pasting and backspacing also edit in
 * place. The scope, minimap and score board layouts depend only on their arguments, while the
 * capture bar, the completion candidates and the score board order read the shared players or game
 * state at each call.
 */
#include "ui/hud_logic.h"

#include "core/chat.h"
#include "core/coords.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "render/texture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Order matters on ties: "/a" scores 4 for both "/airstrike" and "/admin", so the earlier entry is
// offered.
constexpr const char* SERVER_COMMANDS[] = {"/help",   "/medkit",    "/squad",  "/votekick",
                                           "/login",  "/airstrike", "/streak", "/ratio",
                                           "/intel",  "/time",      "/admin",  "/ping"};
// Counts characters without the terminator, so chat_input needs at least 129 bytes.
constexpr size_t CHAT_INPUT_LIMIT = 128;
constexpr size_t COMPLETED_LIMIT = 127;
constexpr float CHAT_LINE_SECONDS = 10.0f;

// For "/help", the word "/he" scores 6 and "/HE" scores 2 + 1 + 1 = 4. An empty word compares
// nothing and scores 0, so a trailing space in the input completes to nothing.
int completion_score(const char* candidate, const char* word) {
    const size_t n = std::min(std::strlen(candidate), std::strlen(word));
    int score = 0;
    for (size_t i = 0; i < n; i++) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 127 may be.
        const unsigned char c = static_cast<unsigned char>(candidate[i]);
        const unsigned char w = static_cast<unsigned char>(word[i]);
        if (c == w)
            score += 2;
        else if (w == '*' || std::tolower(c) == std::tolower(w))
            score += 1;
        else
            return 0;
    }
    return score;
}

} // namespace

const char* chat_complete(const char* word) {
    if (!word) return nullptr;
    struct Candidate {
        const char* text;
        int score;
    };
    // Sized for every slot connected, two teams and all commands. The add lambda does not check
    // bounds, so a new source of candidates needs room here too.
    Candidate candidates[PLAYERS_MAX + 2 + std::size(SERVER_COMMANDS)];
    int count = 0;
    auto add = [&](const char* text) { candidates[count++] = {text, completion_score(text, word)}; };
    // The handlers keep names and team names terminated within their fields.
    for (const Player& p : players)
        if (p.connected) add(p.name);
    for (const TeamInfo& team : gamestate.teams) add(team.name);
    for (const char* command : SERVER_COMMANDS) add(command);
    // Equal scores keep the candidates' order: players, teams, commands.
    std::stable_sort(candidates, candidates + count,
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    if (count == 0 || candidates[0].score <= 0 || candidates[0].text[0] == 0) return nullptr;
    return candidates[0].text;
}

void chat_input_complete() {
    const size_t length = strnlen(chat_input, sizeof chat_input - 1);
    if (length == 0) return;
    const char* space = std::strrchr(chat_input, ' ');
    const size_t word_at = space ? static_cast<size_t>(space - chat_input) + 1 : 0;
    const char* candidate = chat_complete(chat_input + word_at);
    if (!candidate) return;
    const size_t candidate_length = std::strlen(candidate);
    // Counts the whole input, including the word about to be replaced, so the result can only be
    // shorter than this sum. "hi /he" with "/help" counts 6 + 5 = 11 and gives "hi /help", 8
    // characters.
    if (candidate_length + length > COMPLETED_LIMIT) return;
    // The candidate may be a slot's own name: copy through a buffer.
    char completed[sizeof chat_input];
    std::memcpy(completed, chat_input, word_at);
    std::memcpy(completed + word_at, candidate, candidate_length);
    completed[word_at + candidate_length] = 0;
    std::memcpy(chat_input, completed, word_at + candidate_length + 1);
}

void chat_input_paste(const char* text) {
    if (!text) return;
    size_t length = strnlen(chat_input, sizeof chat_input - 1);
    // Read as unsigned, bytes above 127 are kept; as negative chars they would pass the < 32 test
    // and turn into spaces.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && length < CHAT_INPUT_LIMIT;
         p++)
        chat_input[length++] = (*p < 32 || *p == 127) ? ' ' : static_cast<char>(*p);
    chat_input[length] = 0;
}

void chat_input_backspace() {
    const size_t length = strnlen(chat_input, sizeof chat_input - 1);
    if (length > 0) chat_input[length - 1] = 0;
}

bool palette_find(const uint8_t color[3], int* column, int* row) {
    // Red goes in the lowest byte: (255, 128, 0) packs to 0x0080FF. palette_color must use the
    // same order for the comparison to work.
    const uint32_t packed = color[0] | static_cast<uint32_t>(color[1]) << 8 | static_cast<uint32_t>(color[2]) << 16;
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            if (palette_color(j, i) == packed) {
                *column = j;
                *row = i;
                return true;
            }
    return false;
}

// Adding 8 first keeps the sum from going negative, since % keeps the sign in C++: 0 - 1 + 8 gives
// 7, and 7 + 1 + 8 = 16 gives 0.
void palette_step(int* column, int* row, int dx, int dy) {
    *column = (*column + dx + 8) % 8;
    *row = (*row + dy + 8) % 8;
}

bool chat_line_visible(const ChatLine& line, float now, bool chat_open) {
    if (line.text[0] == 0) return false;
    return chat_open || now - line.time < CHAT_LINE_SECONDS;
}

// Hidden lines below the last visible one still take up a row: {true, false, true} gives 3 rows,
// or 5 with the chat open.
int chat_shadow_rows(const bool visible[], int count, bool chat_open) {
    int rows = 0;
    for (int i = 0; i < count; i++)
        if (visible[i]) rows = i + 1;
    return chat_open ? rows + 2 : rows;
}

float scope_zoom(float now, float last_shot, float delay) {
    // Written as a negation so that a NaN delay also ends here, along with zero, before the
    // division.
    if (!(delay > 0)) return 1.0f;
    return std::max(1.0f, 1.0f + 0.25f * (1.0f - (now - last_shot) / delay));
}

ScopeLayout scope_layout(float w, float h, int texture_width, int texture_height, float zoom) {
    ScopeLayout s = {};
    const float aspect = texture_height > 0 ? static_cast<float>(texture_width) / static_cast<float>(texture_height)
                                            : 1.0f;
    s.height = zoom * h;
    s.width = s.height * aspect;
    s.x = (w - s.width) / 2;
    // The top edge is measured upwards: with h 600 and zoom 1.25 the picture runs from 675 down to
    // -75, still centred on 300.
    s.top = h * (0.5f * zoom + 0.5f);
    // Once the picture is wider than the window, x goes negative; the margin stops at 0 while x
    // keeps its value.
    s.left_width = std::max(0.0f, s.x);
    s.right_x = s.x + s.width;
    s.right_width = std::max(0.0f, w - s.right_x);
    return s;
}

bool capture_bar(float now, CaptureBar* bar) {
    // Must come before the territory is indexed below.
    if (gamestate.tc_progress.territory >= gamestate_territory_count()) return false;
    const Territory& t = gamestate.tc_state.territory[gamestate.tc_progress.territory];
    if (gamestate.tc_progress.team == t.team) return false;
    // Progress 0.5 at rate 2, 3 seconds after start, gives 0.5 + 0.05 * 2 * 3 = 0.8.
    float p = gamestate.tc_progress.progress + 0.05f * gamestate.tc_progress.rate * (now - gamestate.tc_progress.start);
    if (!(p < 1.0f)) return false;
    p = std::max(p, 0.0f);
    // Converted first because player positions are in render coordinates. The distance is compared
    // squared, 400 being 20 * 20.
    const Vec3f at = map_to_render_point(Vec3f{t.x, t.y, t.z});
    const Vec3f me = players[local_player_id].position;
    const float dx = at.x - me.x, dy = at.y - me.y, dz = at.z - me.z;
    if (!(dx * dx + dy * dy + dz * dz < 400.0f)) return false;
    *bar = {p, t.team, gamestate.tc_progress.team};
    return true;
}

void minimap_clamp(float ox, float oy, float* x, float* y) {
    *x = std::clamp(*x, ox, ox + 128.0f);
    *y = std::clamp(*y, oy, oy + 128.0f);
}

bool minimap_inside(float dx, float dy) {
    return dx > 0 && dx < 128 && dy > 0 && dy < 128;
}

ScoreBoardLayout score_board_layout(float w, float sy, const float score_width[2], const float name_width[2],
                                    bool logo_shown) {
    ScoreBoardLayout l = {};
    const float margin = 8 * sy;
    float logo = logo_shown ? SCORE_BOARD_LOGO_WIDTH * sy : 0.0f;
    // Side by side a team's block is its name, then its score; stacked, the wider of the two.
    auto block = [&](int t, bool stacked) {
        return stacked ? std::max(name_width[t], score_width[t]) : name_width[t] + score_width[t];
    };
    // Room on each side of the logo, with a margin at both ends.
    auto room = [&](float logo_w) { return (w - logo_w) / 2 - 2 * margin; };
    // With w 800, sy 1 and a 240 logo, each side has 280 - 16 = 264 pixels, so a 200 name beside a
    // 100 score has to stack.
    l.stacked = logo_shown && (block(0, false) > room(logo) || block(1, false) > room(logo));
    const float widest = std::max(block(0, l.stacked), block(1, l.stacked));
    // Solves room(logo) = widest for the logo: a stacked block of 300 in an 800 window leaves 800
    // - 2 * 316 = 168.
    if (logo_shown && widest > room(logo)) logo = std::max(0.0f, w - 2 * (widest + 2 * margin));
    l.logo_width = logo;
    l.logo_x = (w - logo) / 2;
    for (int t = 0; t < 2; t++) {
        // The score's centre: a quarter in from its side, unless the block
        // would then reach into the logo or past the window's side.
        const float sw = score_width[t], nw = name_width[t];
        // How far the block reaches either side of the score's centre. Side by side, the name
        // hangs entirely on the left, so the two distances differ.
        const float left_of_centre = l.stacked ? block(t, true) / 2 : sw / 2 + nw;
        const float right_of_centre = l.stacked ? block(t, true) / 2 : sw / 2;
        float c = t == 0 ? w / 4 : 3 * w / 4;
        if (logo_shown && t == 0) c = std::min(c, l.logo_x - margin - right_of_centre);
        if (logo_shown && t == 1) c = std::max(c, l.logo_x + logo + margin + left_of_centre);
        // The window's sides are applied after the logo and so take precedence over it; if both
        // sides cannot be kept, the right one wins.
        c = std::max(c, margin + left_of_centre);
        c = std::min(c, w - margin - right_of_centre);
        l.score_x[t] = c - sw / 2;
        l.name_x[t] = l.stacked ? c - nw / 2 : c - sw / 2 - nw;
    }
    return l;
}

int score_board_order(int ids[256]) {
    int count = 0;
    for (int id = 0; id < PLAYERS_MAX; id++)
        if (players[id].connected) ids[count++] = id;
    // The stable sort leaves players with equal kills in slot order, so tied rows do not trade
    // places between calls.
    std::stable_sort(ids, ids + count, [](int a, int b) { return players[a].kills > players[b].kills; });
    return count;
}
