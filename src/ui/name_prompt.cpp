// The player name asked for on the first start, over the server browser.

#include "ui/name_prompt.h"

#include "base/log.h"
#include "core/config.h"
#include "uikit/uikit.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* TITLE = "Choose your player name";

struct NamePromptState {
    bool put_off = false;  // "Not now": until the next start
    bool logged = false;   // that it asks, once
    bool focused = false;  // the text box took the keys when it opened
    char typed[sizeof Settings::name] = {};
    char problem[128] = {};
};

// Created on first use and kept for the life of the process, so the typed text and any complaint
// carry over from frame to frame.
NamePromptState& state() {
    static NamePromptState s;
    return s;
}

// The defaults are worked out once, on the first call, and reused. The comparison is exact, so a
// player who saves the default name itself is still asked.
bool name_is_default() {
    static Settings defaults = [] {
        Settings d;
        config_defaults(d);
        return d;
    }();
    return std::strcmp(settings.name, defaults.name) == 0;
}

// The typed name without blanks at its ends.
void trim(char* text) {
    // For " Bob " start stops at 1 and end at 4, so three bytes move to the front and the
    // terminator lands at index 3. Text of blanks alone ends with start equal to end and becomes
    // empty. The ranges may overlap, hence memmove.
    size_t start = 0, end = std::strlen(text);
    while (start < end && (text[start] == ' ' || text[start] == '\t')) start++;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) end--;
    std::memmove(text, text + start, end - start);
    text[end - start] = 0;
}

// Works on a trimmed copy, so the box keeps what was typed. A rejected name returns before the
// settings are touched and leaves its reason in s.problem, which the label shows from the next
// frame on.
void save(NamePromptState& s) {
    char name[sizeof s.typed];
    std::snprintf(name, sizeof name, "%s", s.typed);
    trim(name);
    if (!name[0]) {
        std::snprintf(s.problem, sizeof s.problem, "Type a name first.");
        return;
    }
    if (const char* problem = config_text_problem(name)) {
        std::snprintf(s.problem, sizeof s.problem, "%s.", problem);
        return;
    }
    // name_prompt_open compares settings.name, so a name other than the default closes the window
    // even when config_save fails.
    std::snprintf(settings.name, sizeof settings.name, "%s", name);
    std::snprintf(settings_tmp.name, sizeof settings_tmp.name, "%s", name);
    if (config_save())
        log_info("Player name set to %s", settings.name);
    else
        log_error("Could not save %s; the player name %s holds until the game ends", config_path, settings.name);
}

} // namespace

bool name_prompt_open() { return !state().put_off && name_is_default(); }

void name_prompt(uikit::Context* ctx, float sy) {
    NamePromptState& s = state();
    if (!name_prompt_open()) return;
    if (!s.logged) {
        s.logged = true;
        log_info("First start: asking for a player name");
    }
    // At 800 by 600 with sy = 1 the window is 400 wide and 130 high, its left edge at 200 and its
    // top at 180.
    const int w = static_cast<int>(static_cast<float>(settings.xres) * 0.5f), h = static_cast<int>(130 * sy);
    const int top = static_cast<int>(0.3f * static_cast<float>(settings.yres));
    const uikit::Rect rect = {(settings.xres - w) / 2, top, w, h};
    const uikit::Opt opt = uikit::Opt::NO_CLOSE | uikit::Opt::NO_RESIZE | uikit::Opt::FORCE_RECT;
    if (!uikit::begin_window(ctx, TITLE, rect, opt)) return;
    uikit::bring_to_front(ctx, uikit::get_current_container(ctx));
    uikit::layout_row(ctx, {-1}, 0);
    uikit::label(ctx, s.problem[0] ? s.problem : "Other players will see you by this name.");
    // The focus id is made from the bytes of this pointer, so the text box below must be given the
    // same buffer.
    char* buf = s.typed;
    if (!s.focused) {
        // Typing goes straight into the name, whatever had the keys.
        uikit::set_focus(ctx, uikit::get_id(ctx, &buf, sizeof buf));
        s.focused = true;
    }
    uikit::layout_row(ctx, {-1}, 0);
    const bool entered = uikit::has(uikit::textbox(ctx, buf, static_cast<int>(sizeof s.typed)), uikit::Res::SUBMIT);
    const int half = (uikit::get_current_container(ctx)->body.w - ctx->style.spacing) / 2;
    uikit::layout_row(ctx, {half, -1}, 0);
    if (uikit::button(ctx, "Save", 0, uikit::Opt::ALIGN_CENTER) || entered) save(s);
    if (uikit::button(ctx, "Not now", 0, uikit::Opt::ALIGN_CENTER)) s.put_off = true;
    uikit::end_window(ctx);
}
