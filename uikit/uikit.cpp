// The kit's core: context, input, ids, retained pools, commands, clipping,
// layout and containers. Widgets are in uikit_widgets.cpp.

#include "uikit/uikit.h"

#include "uikit/uikit_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace uikit {

// context_init zeroes the context with memset, so it must stay plain data.
static_assert(std::is_trivially_copyable_v<Context>);
static_assert(std::is_standard_layout_v<Context>);

namespace detail {

// Never returns: abort ends the process, so callers use the checked value directly after the test,
// as pool_init does with its index. The flush comes first because abort need not write out
// buffered output.
void fail(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    std::fputs("uikit: ", stderr);
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::fflush(stderr);
    std::abort();
}

// Right and bottom edges are held at or beyond the left and top ones, so rects that do not overlap
// give a zero size, never a negative one. For {0,0,10,10} and {20,0,5,5}: x1 = 20, x2 =
// max(min(10, 25), 20) = 20, so w = 0.
Rect intersect(Rect a, Rect b) {
    int x1 = max(a.x, b.x);
    int y1 = max(a.y, b.y);
    int x2 = max(min(a.x + a.w, b.x + b.w), x1);
    int y2 = max(min(a.y + a.h, b.y + b.h), y1);
    return {x1, y1, x2 - x1, y2 - y1};
}

// The lookup does not count as a use; a caller that wants to keep the entry must also call
// pool_update. The index found in container_pool is also the index into containers.
int pool_get(const PoolItem* items, int len, Id id) {
    for (int i = 0; i < len; i++) {
        if (items[i].id == id) return i;
    }
    return -1;
}

// Does not check whether id is already present, so call it only after pool_get has returned -1;
// otherwise the id would hold two entries.
int pool_init(Context* ctx, PoolItem* items, int len, Id id, const char* what) {
    // A free entry, else the one unused for longest; entries used this frame are live.
    int n = -1;
    for (int i = 0; i < len; i++) {
        if (items[i].id == 0) {
            n = i;
            break;
        }
        // The strict comparison with the frame protects entries stamped this frame, and ties keep
        // the lower index. In frame 10, stamps 10, 7, 7 choose index 1.
        if (items[i].last_update < ctx->frame && (n < 0 || items[i].last_update < items[n].last_update)) n = i;
    }
    if (n < 0) fail("%s pool full: more than %d in use in one frame", what, len);
    items[n].id = id;
    pool_update(ctx, items, n);
    return n;
}

// Stamping the current frame keeps the entry from being reused until a later frame.
void pool_update(Context* ctx, PoolItem* items, int idx) { items[idx].last_update = ctx->frame; }

Layout& current_layout(Context* ctx) { return top(ctx->layout_stack, "layout stack"); }

static bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes that cannot begin a multi-byte sequence (ASCII, continuation bytes, 0xC0, 0xC1 and those
// above 0xF4) count as one byte, so malformed text still advances.
static int utf8_lead_len(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 1;
}

// A NUL is not a continuation byte, so a sequence cut short by the end of the string yields 1 and
// nothing past the terminator is read. An empty string also yields 1; callers test for the end
// first.
int utf8_char_len(const char* s) {
    int n = utf8_lead_len(static_cast<unsigned char>(s[0]));
    for (int i = 1; i < n; i++) {
        if (!is_continuation(s[i])) return 1;
    }
    return n;
}

int utf8_last_char_len(const char* s, int len) {
    // Typed text may hold single bytes above 0x7F, so only a well-formed
    // sequence is removed whole.
    int k = 0;
    while (k < 3 && k < len - 1 && is_continuation(s[len - 1 - k])) k++;
    // Here the last byte is not a continuation byte, or it is the only byte. An empty string gets
    // 1 as well, so the caller must make sure len is positive before removing anything.
    if (k == 0) return 1;
    const char* start = s + len - 1 - k;
    // The lead byte must announce exactly the bytes stepped over. "a" C3 A9 gives k = 1 and a lead
    // length of 2, so 2 bytes go; "a" A9 also gives k = 1, but "a" has lead length 1, so only the
    // stray byte goes.
    if (utf8_lead_len(static_cast<unsigned char>(*start)) == k + 1 && utf8_char_len(start) == k + 1) return k + 1;
    return 1;
}

} // namespace detail

using namespace detail;

// --- context -----------------------------------------------------------------

Style default_style() {
    Style s{};
    s.font = nullptr;
    s.size = {68, 10};
    s.padding = 5;
    s.spacing = 4;
    s.indent = 24;
    s.title_height = 24;
    s.scrollbar_size = 12;
    s.thumb_size = 8;
    s.colors[COLOR_TEXT] = {230, 230, 230, 255};
    s.colors[COLOR_BORDER] = {24, 24, 24, 255};
    s.colors[COLOR_WINDOW_BG] = {48, 48, 48, 255};
    s.colors[COLOR_TITLE_BG] = {22, 22, 22, 255};
    s.colors[COLOR_TITLE_TEXT] = {240, 240, 240, 255};
    // Alpha 0 makes the panel background transparent, but the default frame routine still records
    // the rect and draws a border around it.
    s.colors[COLOR_PANEL_BG] = {0, 0, 0, 0};
    s.colors[COLOR_BUTTON] = {72, 72, 72, 255};
    s.colors[COLOR_BUTTON_HOVER] = {92, 92, 92, 255};
    s.colors[COLOR_BUTTON_FOCUS] = {112, 112, 112, 255};
    s.colors[COLOR_BASE] = {28, 28, 28, 255};
    s.colors[COLOR_BASE_HOVER] = {34, 34, 34, 255};
    s.colors[COLOR_BASE_FOCUS] = {40, 40, 40, 255};
    s.colors[COLOR_SCROLL_BASE] = {42, 42, 42, 255};
    s.colors[COLOR_SCROLL_THUMB] = {28, 28, 28, 255};
    return s;
}

void default_draw_frame(Context* ctx, Rect rect, int color_id) {
    // The id indexes the style's colour table directly, so a bad value from a custom widget stops
    // here instead of reading outside the table.
    if (color_id < 0 || color_id >= COLOR_COUNT) fail("draw_frame: colour id %d out of range", color_id);
    draw_rect(ctx, rect, ctx->style.colors[color_id]);
    if (color_id == COLOR_SCROLL_BASE || color_id == COLOR_SCROLL_THUMB || color_id == COLOR_TITLE_BG) return;
    // The border lies one pixel outside rect, so it can be cut off by a clip rect that fits rect
    // exactly. A border colour with alpha 0 turns it off.
    if (ctx->style.colors[COLOR_BORDER].a) draw_box(ctx, expand(rect, 1), ctx->style.colors[COLOR_BORDER]);
}

void context_init(Context* ctx) {
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    context_init_zeroed(ctx);
}

// Sets just the fields whose starting value is not zero. The rest relies on zero meaning empty:
// idx 0 is an empty stack, id 0 a free pool entry, focus 0 no widget.
void context_init_zeroed(Context* ctx) {
    ctx->style = default_style();
    ctx->draw_frame = default_draw_frame;
}

// --- input -------------------------------------------------------------------

void input_mouse_move(Context* ctx, int x, int y) { ctx->mouse_pos = {x, y}; }

void input_mouse_down(Context* ctx, int x, int y, MouseButton button) {
    input_mouse_move(ctx, x, y);
    ctx->mouse_down |= uint8_t(button);
    // Held and pressed are kept apart: the pressed bit stays until end_frame, so a press and
    // release that both arrive between two frames is still seen as a click.
    ctx->mouse_pressed |= uint8_t(button);
}

void input_mouse_up(Context* ctx, int x, int y, MouseButton button) {
    input_mouse_move(ctx, x, y);
    ctx->mouse_down &= uint8_t(~uint8_t(button));
}

void input_scroll(Context* ctx, int x, int y) {
    // Events add up until end_frame hands the sum to the scroll target and clears it.
    ctx->scroll_delta.x += x;
    ctx->scroll_delta.y += y;
}

void input_key_down(Context* ctx, Key key) {
    ctx->key_down |= uint8_t(key);
    ctx->key_pressed |= uint8_t(key);
}

void input_key_up(Context* ctx, Key key) { ctx->key_down &= uint8_t(~uint8_t(key)); }

void input_text(Context* ctx, const char* text) {
    int len = int(std::strlen(ctx->text_input));
    for (const char* p = text; *p;) {
        int n = utf8_char_len(p);
        // Stops at the first character that does not fit instead of skipping it, so what is kept
        // is an unbroken start of the input. With 30 bytes held, a two-byte character would make
        // 32 > 31 and ends the copy, even if a single-byte one follows.
        if (len + n > INPUT_TEXT_SIZE - 1) break;
        std::memcpy(ctx->text_input + len, p, size_t(n));
        len += n;
        p += n;
    }
    ctx->text_input[len] = '\0';
}

// --- commands ----------------------------------------------------------------

static Command& push_command(Context* ctx, CommandType type) {
    if (ctx->commands.idx >= COMMAND_CAPACITY) fail("command list full (capacity %d)", COMMAND_CAPACITY);
    // Jumps are exempt because begin_frame records the start jump before any container is open.
    if (ctx->container_stack.idx == 0 && type != CommandType::JUMP) fail("drawing outside of a window");
    Command& cmd = ctx->commands.items[ctx->commands.idx++];
    // Slots are reused every frame, so the old contents are cleared before the caller fills in the
    // fields its type needs.
    cmd = Command{};
    cmd.type = type;
    return cmd;
}

// Returns the index so the target can be filled in later, when the end of the window or the
// drawing order is known.
static int push_jump(Context* ctx) {
    push_command(ctx, CommandType::JUMP);
    return ctx->commands.idx - 1;
}

bool next_command(Context* ctx, const Command** cmd) {
    // The position is worked out from the pointer itself, so *cmd must be null or a command this
    // context returned in the same frame.
    int i = *cmd ? int(*cmd - ctx->commands.items) + 1 : 0;
    while (i < ctx->commands.idx) {
        const Command& c = ctx->commands.items[i];
        if (c.type != CommandType::JUMP) {
            *cmd = &c;
            return true;
        }
        // A target equal to commands.idx ends the loop; end_frame gives that target to the last
        // window's tail.
        i = c.jump;
    }
    return false;
}

// --- frame -------------------------------------------------------------------

void begin_frame(Context* ctx) {
    if (!ctx->text_width || !ctx->text_height) fail("begin_frame: the text_width and text_height callbacks are not set");
    if (!ctx->draw_frame) fail("begin_frame: the draw_frame routine is not set");
    // Resetting the command and text counters lets this frame overwrite the previous one, so the
    // host must have finished drawing by now.
    ctx->commands.idx = 0;
    ctx->text_used = 0;
    ctx->roots.idx = 0;
    ctx->scroll_target = nullptr;
    // Which window is topmost is known only after all have begun, so hovering works with the
    // result of the previous frame while this frame collects the next one.
    ctx->hover_root = ctx->next_hover_root;
    ctx->next_hover_root = nullptr;
    // Covers all movement since the last end_frame, however many move events arrived, and stays
    // fixed for the whole frame.
    ctx->mouse_delta = {ctx->mouse_pos.x - ctx->last_mouse_pos.x, ctx->mouse_pos.y - ctx->last_mouse_pos.y};
    // Counted up before any pool is used, so in the first frame the zeroed stamps are already
    // older than the current frame.
    ctx->frame++;
    // The walk starts at command 0; end_frame points it at the backmost window.
    push_jump(ctx);
}

static void check_balanced(const char* what, int depth) {
    if (depth != 0) fail("end_frame: %s unbalanced (%d left open)", what, depth);
}

// The steps depend on their order: the click must raise its window before the roots are sorted, so
// that it is drawn on top in this same frame, and input may be cleared only after the click has
// been examined.
void end_frame(Context* ctx) {
    check_balanced("container stack (begin/end of window, popup or panel)", ctx->container_stack.idx);
    check_balanced("clip stack (push/pop_clip_rect)", ctx->clip_stack.idx);
    check_balanced("id stack (push/pop_id)", ctx->id_stack.idx);
    check_balanced("layout stack (begin/end_column)", ctx->layout_stack.idx);

    // The sum is added without a range check; scrollbar clamps it in the next frame, before the
    // content is laid out with it.
    if (ctx->scroll_target) {
        ctx->scroll_target->scroll.x += ctx->scroll_delta.x;
        ctx->scroll_target->scroll.y += ctx->scroll_delta.y;
    }
    // Focus lasts only if focus_updated was set during the frame, so the focus of a widget that is
    // no longer submitted does not linger.
    if (!ctx->focus_updated) ctx->focus = 0;
    ctx->focus_updated = false;

    // A click raises the window under the mouse.
    Container* hit = ctx->next_hover_root;
    // The window already in front is left alone, so repeated clicks do not use up z numbers. A
    // negative zindex keeps a window from being raised by clicks.
    if (ctx->mouse_pressed && hit && hit->zindex < ctx->last_zindex && hit->zindex >= 0) bring_to_front(ctx, hit);

    // Cleared here and not in begin_frame, because input arriving between the frames belongs to
    // the next one. The held sets mouse_down and key_down stay until their release events.
    ctx->key_pressed = 0;
    ctx->text_input[0] = '\0';
    ctx->mouse_pressed = 0;
    ctx->scroll_delta = {0, 0};
    ctx->last_mouse_pos = ctx->mouse_pos;

    // Back to front by z; insertion sort keeps equal z in begin order.
    int n = ctx->roots.idx;
    Container** roots = ctx->roots.items;
    for (int i = 1; i < n; i++) {
        Container* c = roots[i];
        int j = i - 1;
        while (j >= 0 && roots[j]->zindex > c->zindex) {
            roots[j + 1] = roots[j];
            j--;
        }
        roots[j + 1] = c;
    }
    // Chain the roots: the start jump enters the first, each tail enters the next.
    Command* cmds = ctx->commands.items;
    if (n == 0) {
        // With no window begun, the start jump leads straight to the end and the walk returns
        // nothing.
        cmds[0].jump = ctx->commands.idx;
        return;
    }
    // The + 1 steps over the head jump, which would skip the window. Say A has head 1, tail 5, z
    // 2, B has head 6, tail 9, z 1, and 10 commands exist: command 0 jumps to 7, B's tail 9 to 2,
    // and A's tail 5 to 10, the end.
    cmds[0].jump = roots[0]->head + 1;
    for (int i = 0; i < n; i++) {
        cmds[roots[i]->tail].jump = i + 1 < n ? roots[i + 1]->head + 1 : ctx->commands.idx;
    }
}

// --- ids ---------------------------------------------------------------------

Id get_id(Context* ctx, const void* data, int size) {
    // FNV-1a, seeded with the enclosing id.
    Id h = ctx->id_stack.idx > 0 ? ctx->id_stack.items[ctx->id_stack.idx - 1] : 2166136261u;
    // Unsigned bytes keep values above 0x7F from being sign-extended into the hash; the
    // multiplication wraps modulo 2^32.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < size; i++) h = (h ^ p[i]) * 16777619u;
    if (h == 0) h = 1; // 0 means "no widget"
    // begin_panel reads this to learn the id that push_id has just pushed, so no other id may be
    // computed between the two.
    ctx->last_id = h;
    return h;
}

Id get_id(Context* ctx, const char* str) { return get_id(ctx, str, int(std::strlen(str))); }

// The id is hashed with the old top of the stack as seed and then becomes the new top, so nested
// ids depend on the whole path.
void push_id(Context* ctx, const void* data, int size) { push(ctx->id_stack, get_id(ctx, data, size), "id stack"); }

void push_id(Context* ctx, const char* str) { push_id(ctx, str, int(std::strlen(str))); }

void pop_id(Context* ctx) { pop(ctx->id_stack, "id stack"); }

// --- clipping and drawing ----------------------------------------------------

void push_clip_rect(Context* ctx, Rect rect) {
    // The intersection means a nested clip can only shrink the visible area. begin_root_container
    // pushes directly instead, to start afresh.
    push(ctx->clip_stack, intersect(rect, get_clip_rect(ctx)), "clip stack");
}

void pop_clip_rect(Context* ctx) { pop(ctx->clip_stack, "clip stack"); }

Rect get_clip_rect(Context* ctx) {
    return ctx->clip_stack.idx > 0 ? ctx->clip_stack.items[ctx->clip_stack.idx - 1] : UNCLIPPED;
}

Clip check_clip(Context* ctx, Rect r) {
    Rect c = get_clip_rect(ctx);
    // Touching edges do not overlap. With clip {0,0,100,100}, a rect at x = 100 is ALL, one at x =
    // 90 with w = 20 is PART, and one at x = 90 with w = 10 is NONE, given that it fits
    // vertically.
    if (r.x >= c.x + c.w || r.x + r.w <= c.x || r.y >= c.y + c.h || r.y + r.h <= c.y) return Clip::ALL;
    if (r.x >= c.x && r.x + r.w <= c.x + c.w && r.y >= c.y && r.y + r.h <= c.y + c.h) return Clip::NONE;
    return Clip::PART;
}

static void set_clip(Context* ctx, Rect rect) { push_command(ctx, CommandType::CLIP).rect = rect; }

void draw_rect(Context* ctx, Rect rect, Color color) {
    // A plain rect can be cut to size here, so it needs no CLIP commands, unlike text and icons.
    rect = intersect(rect, get_clip_rect(ctx));
    if (rect.w <= 0 || rect.h <= 0) return;
    Command& cmd = push_command(ctx, CommandType::RECT);
    cmd.rect = rect;
    cmd.color = color;
}

void draw_box(Context* ctx, Rect r, Color color) {
    // The horizontal lines leave out the corners, which the full-height sides cover, so a
    // translucent colour is not blended twice there. For w = 10 the top line covers x 1 to 8 and
    // the sides are at 0 and 9.
    draw_rect(ctx, {r.x + 1, r.y, r.w - 2, 1}, color);
    draw_rect(ctx, {r.x + 1, r.y + r.h - 1, r.w - 2, 1}, color);
    draw_rect(ctx, {r.x, r.y, 1, r.h}, color);
    draw_rect(ctx, {r.x + r.w - 1, r.y, 1, r.h}, color);
}

void draw_text(Context* ctx, Font font, const char* text, int len, Vec2 pos, Color color) {
    if (len < 0) len = int(std::strlen(text));
    if (len == 0) return;
    Rect rect = {pos.x, pos.y, ctx->text_width(font, text, len), ctx->text_height(font)};
    Clip clipped = check_clip(ctx, rect);
    // Returning before the arena is touched means text scrolled out of view uses neither arena
    // space nor commands.
    if (clipped == Clip::ALL) return;
    if (ctx->text_used + len + 1 > TEXT_ARENA_SIZE) fail("text arena full (capacity %d bytes)", TEXT_ARENA_SIZE);
    if (clipped == Clip::PART) set_clip(ctx, get_clip_rect(ctx));
    char* stored = ctx->text_arena + ctx->text_used;
    // The copy lets the caller change or free its text right after the call, although the host
    // draws it only after end_frame.
    std::memcpy(stored, text, size_t(len));
    stored[len] = '\0';
    ctx->text_used += len + 1;
    Command& cmd = push_command(ctx, CommandType::TEXT);
    cmd.rect = rect;
    cmd.color = color;
    cmd.font = font;
    cmd.text = stored;
    cmd.len = len;
    // Each clipped item restores the unclipped state, so later commands need no knowledge of what
    // came before them. This also matters because end_frame reorders whole windows.
    if (clipped == Clip::PART) set_clip(ctx, UNCLIPPED);
}

void draw_icon(Context* ctx, int icon, Rect rect, Color color) {
    Clip clipped = check_clip(ctx, rect);
    if (clipped == Clip::ALL) return;
    // The command keeps the full rect, so the picture is not squeezed; the scissor rectangle does
    // the cutting.
    if (clipped == Clip::PART) set_clip(ctx, get_clip_rect(ctx));
    Command& cmd = push_command(ctx, CommandType::ICON);
    cmd.icon = icon;
    cmd.rect = rect;
    cmd.color = color;
    if (clipped == Clip::PART) set_clip(ctx, UNCLIPPED);
}

// --- layout ------------------------------------------------------------------

// Starts a new row at the left, below the previous one, keeping the item widths.
static void row_start(Layout& layout, int height) {
    // The item widths and the count stay as they are, which is what lets layout_next repeat a row
    // by calling this with the old height.
    layout.position = {layout.indent, layout.next_row};
    layout.size.y = height;
    layout.item_index = 0;
}

static void push_layout(Context* ctx, Rect body, Vec2 scroll) {
    Layout layout{};
    // Scrolling is done by moving the origin: items placed relative to body shift with it, and no
    // other code has to add the offset.
    layout.body = {body.x - scroll.x, body.y - scroll.y, body.w, body.h};
    // Starts far below real coordinates, since scrolled items can lie at negative positions and a
    // start of 0 would then win over them.
    layout.max = {-0x1000000, -0x1000000};
    layout.items = 1; // one item of the default size per row
    push(ctx->layout_stack, layout, "layout stack");
}

void layout_row(Context* ctx, int count, const int* widths, int height) {
    Layout& layout = current_layout(ctx);
    if (count < 0 || count > MAX_WIDTHS) fail("layout_row: %d items (at most %d)", count, MAX_WIDTHS);
    layout.items = count;
    layout.sized_items = widths == nullptr;
    // Copied into the layout, so the caller's array or initializer list need not outlive the call.
    if (widths) std::memcpy(layout.widths, widths, sizeof(int) * size_t(count));
    row_start(layout, height);
}

void layout_row(Context* ctx, std::initializer_list<int> widths, int height) {
    layout_row(ctx, int(widths.size()), widths.begin(), height);
}

void layout_width(Context* ctx, int width) { current_layout(ctx).size.x = width; }

// Read anew for each item, so it applies from the next item on, even within a row, until
// layout_row sets another height.
void layout_height(Context* ctx, int height) { current_layout(ctx).size.y = height; }

void layout_set_next(Context* ctx, Rect rect, bool relative) {
    Layout& layout = current_layout(ctx);
    // Used for one item only, since layout_next clears next_type. The rect is taken as given: zero
    // and negative sizes are not resolved as they are for row items.
    layout.next = rect;
    layout.next_type = relative ? 1 : 2;
}

// Row items and relative rects are worked out relative to the body, advance the row and then
// become absolute. Sizes of 0 are resolved before negative ones, and both need the item's position
// first.
Rect layout_next(Context* ctx) {
    Layout& layout = current_layout(ctx);
    const Style& style = ctx->style;
    Rect res;
    if (layout.next_type) {
        int type = layout.next_type;
        layout.next_type = 0;
        res = layout.next;
        if (type == 2) {
            // An absolute rect returns early, so it neither moves the row nor counts towards the
            // content size.
            ctx->last_rect = res;
            return res;
        }
    } else {
        if (layout.item_index >= layout.items) row_start(layout, layout.size.y);
        res.x = layout.position.x;
        res.y = layout.position.y;
        res.w = layout.items > 0 && !layout.sized_items ? layout.widths[layout.item_index] : layout.size.x;
        res.h = layout.size.y;
        // With the default style this is 68 + 2 * 5 = 78 wide, and the height below is 10 + 2 * 5
        // = 20.
        if (res.w == 0) res.w = style.size.x + style.padding * 2;
        if (res.h == 0) res.h = style.size.y + style.padding * 2;
        // For a body 200 wide and an item at x = 82, -1 becomes -1 + 200 - 82 + 1 = 118 and ends
        // at 200; -11 becomes 108 and ends 10 pixels earlier.
        if (res.w < 0) res.w += layout.body.w - res.x + 1;
        if (res.h < 0) res.h += layout.body.h - res.y + 1;
        layout.item_index++;
    }
    layout.position.x += res.w + style.spacing;
    // Keeps the lowest bottom edge so far, so the next row clears the tallest item of this one.
    layout.next_row = max(layout.next_row, res.y + res.h + style.spacing);
    res.x += layout.body.x;
    res.y += layout.body.y;
    layout.max.x = max(layout.max.x, res.x + res.w);
    layout.max.y = max(layout.max.y, res.y + res.h);
    ctx->last_rect = res;
    return res;
}

// The item is taken from the enclosing layout before the new one is pushed. The scroll is zero
// because that rect already includes the enclosing offset.
void begin_column(Context* ctx) { push_layout(ctx, layout_next(ctx), {0, 0}); }

void end_column(Context* ctx) {
    // A copy, because the entry is popped before its extent is merged into the enclosing layout.
    Layout b = current_layout(ctx);
    pop(ctx->layout_stack, "layout stack");
    Layout& a = current_layout(ctx);
    // The column's extent advances the enclosing row.
    a.position.x = max(a.position.x, b.position.x + b.body.x - a.body.x);
    // Positions are relative to each body and must be converted: with b.next_row = 72, b.body.y =
    // 40 and a.body.y = 10 the result is 102. The max values are absolute and compare directly.
    a.next_row = max(a.next_row, b.next_row + b.body.y - a.body.y);
    a.max.x = max(a.max.x, b.max.x);
    a.max.y = max(a.max.y, b.max.y);
}

// --- containers --------------------------------------------------------------

static Container* get_container(Context* ctx, Id id, Opt opt) {
    int idx = pool_get(ctx->container_pool, CONTAINER_POOL_SIZE, id);
    if (idx >= 0) {
        // Asking for a closed container with CLOSED does not refresh its entry, so popups that
        // stay closed give up their slot when others need it.
        if (ctx->containers[idx].open || !has(opt, Opt::CLOSED)) pool_update(ctx, ctx->container_pool, idx);
        return &ctx->containers[idx];
    }
    // A popup never opened takes no pool entry; begin_window treats the null as closed.
    if (has(opt, Opt::CLOSED)) return nullptr;
    idx = pool_init(ctx, ctx->container_pool, CONTAINER_POOL_SIZE, id, "container");
    Container* cnt = &ctx->containers[idx];
    *cnt = Container{};
    // The rest is zero, so begin_window recognises a new window by rect.w == 0 and gives it its
    // first rect.
    cnt->open = true;
    bring_to_front(ctx, cnt);
    return cnt;
}

Container* get_container(Context* ctx, const char* name) { return get_container(ctx, get_id(ctx, name), Opt::NONE); }

Container* get_current_container(Context* ctx) { return top(ctx->container_stack, "container stack"); }

void bring_to_front(Context* ctx, Container* cnt) { cnt->zindex = ++ctx->last_zindex; }

static void pop_container(Context* ctx) {
    Container* cnt = get_current_container(ctx);
    Layout& layout = current_layout(ctx);
    // Both terms contain the scroll offset, so it cancels out: a body origin of 100 scrolled by 30
    // is 70, and an item ending at 270 gives 200, the same as unscrolled.
    cnt->content_size = {layout.max.x - layout.body.x, layout.max.y - layout.body.y};
    pop(ctx->container_stack, "container stack");
    pop(ctx->layout_stack, "layout stack");
    pop_id(ctx);
}

static void begin_root_container(Context* ctx, Container* cnt) {
    // Pushing the container also permits drawing, since push_command refuses anything but jumps
    // while this stack is empty.
    push(ctx->container_stack, cnt, "container stack");
    push(ctx->roots, cnt, "root list (windows and popups per frame)");
    cnt->head = push_jump(ctx);
    // The topmost window under the mouse becomes next frame's hover root.
    if (rect_contains(cnt->rect, ctx->mouse_pos) &&
        (!ctx->next_hover_root || cnt->zindex > ctx->next_hover_root->zindex))
        ctx->next_hover_root = cnt;
    // A window is not clipped by whatever container it was begun in.
    push(ctx->clip_stack, UNCLIPPED, "clip stack");
}

static void end_root_container(Context* ctx) {
    Container* cnt = get_current_container(ctx);
    // The target stays open until end_frame knows which window is drawn next.
    cnt->tail = push_jump(ctx);
    // Walking straight through (as the enclosing window's commands do) skips this one.
    ctx->commands.items[cnt->head].jump = ctx->commands.idx;
    pop_clip_rect(ctx);
    pop_container(ctx);
}

static void scrollbar(Context* ctx, Container* cnt, const Rect& body, Vec2 cs, bool vertical) {
    int content = vertical ? cs.y : cs.x;
    int extent = vertical ? body.h : body.w;
    int& scroll = vertical ? cnt->scroll.y : cnt->scroll.x;
    int maxscroll = content - extent;
    // Everything fits, so any leftover offset is dropped. This also keeps the divisions by content
    // and maxscroll below away from zero.
    if (maxscroll <= 0 || extent <= 0) {
        scroll = 0;
        return;
    }
    Id id = get_id(ctx, vertical ? "!scrollbary" : "!scrollbarx");
    Rect base = body;
    if (vertical) {
        // The bar goes in the strip beside the body that push_container_body has already taken
        // off.
        base.x = body.x + body.w;
        base.w = ctx->style.scrollbar_size;
    } else {
        base.y = body.y + body.h;
        base.h = ctx->style.scrollbar_size;
    }
    int base_len = vertical ? base.h : base.w;
    update_control(ctx, id, base, Opt::NONE);
    if (ctx->focus == id && (ctx->mouse_down & uint8_t(MouseButton::LEFT)) && base_len > 0)
        scroll += (vertical ? ctx->mouse_delta.y : ctx->mouse_delta.x) * content / base_len;
    // Also catches the wheel amount that end_frame added unchecked.
    scroll = max(0, min(scroll, maxscroll));

    ctx->draw_frame(ctx, base, COLOR_SCROLL_BASE);
    Rect thumb = base;
    // The thumb shows the visible share of the content: 200 * 200 / 400 = 100, with thumb_size as
    // the minimum. At scroll 100 of maxscroll 200 the offset is 100 * (200 - 100) / 200 = 50.
    int len = max(ctx->style.thumb_size, base_len * extent / content);
    int offset = scroll * (base_len - len) / maxscroll;
    if (vertical) {
        thumb.h = len;
        thumb.y += offset;
    } else {
        thumb.w = len;
        thumb.x += offset;
    }
    ctx->draw_frame(ctx, thumb, COLOR_SCROLL_THUMB);
    // Reached only when a bar is needed. A later container overwrites an earlier one, so a
    // scrollable panel under the mouse wins over its enclosing window.
    if (mouse_over(ctx, body)) ctx->scroll_target = cnt;
}

static void push_container_body(Context* ctx, Container* cnt, Rect body, Opt opt) {
    if (!has(opt, Opt::NO_SCROLL)) {
        int sz = ctx->style.scrollbar_size;
        Vec2 cs = {cnt->content_size.x + ctx->style.padding * 2, cnt->content_size.y + ctx->style.padding * 2};
        // Clips to the body before it is reduced, so the bars in the strips at its edges remain
        // visible.
        push_clip_rect(ctx, body);
        // Compared with last frame's body, which the content was laid out in, so
        // one bar does not bring up the other; a new container has none yet.
        Rect prev = cnt->body.w > 0 || cnt->body.h > 0 ? cnt->body : body;
        // Both sides are reduced before either bar is placed, so the two bars see the same final
        // body and leave the corner free.
        if (cs.y > prev.h) body.w -= sz;
        if (cs.x > prev.w) body.h -= sz;
        scrollbar(ctx, cnt, body, cs, true);
        scrollbar(ctx, cnt, body, cs, false);
        pop_clip_rect(ctx);
    }
    // Comes after the bars, because they may have changed or clamped the scroll offset the layout
    // starts from.
    push_layout(ctx, expand(body, -ctx->style.padding), cnt->scroll);
    cnt->body = body;
}

bool begin_window(Context* ctx, const char* title, Rect rect, Opt opt) {
    Id id = get_id(ctx, title);
    Container* cnt = get_container(ctx, id, opt);
    // Nothing has been pushed yet, which is why end_window must not follow a false result.
    if (!cnt || !cnt->open) return false;
    // From here on, ids are seeded with the window's own, so "!close" or equal widget names differ
    // between windows. pop_container removes it.
    push(ctx->id_stack, id, "id stack");
    if (cnt->rect.w == 0 || has(opt, Opt::FORCE_RECT)) cnt->rect = rect;
    if (has(opt, Opt::AUTO_SIZE)) {
        // From last frame's content: a new window is one frame behind.
        int title = has(opt, Opt::NO_TITLE) ? 0 : ctx->style.title_height;
        cnt->rect.w = cnt->content_size.x + ctx->style.padding * 2;
        cnt->rect.h = cnt->content_size.y + ctx->style.padding * 2 + title;
    }
    begin_root_container(ctx, cnt);
    Rect body = cnt->rect;
    // The frame, title bar and grip are placed with this copy; dragging changes cnt->rect, so a
    // move or resize shows in the next frame.
    rect = cnt->rect;

    if (!has(opt, Opt::NO_FRAME)) ctx->draw_frame(ctx, rect, COLOR_WINDOW_BG);

    if (!has(opt, Opt::NO_TITLE)) {
        Rect tr = rect;
        tr.h = ctx->style.title_height;
        ctx->draw_frame(ctx, tr, COLOR_TITLE_BG);
        if (!has(opt, Opt::NO_CLOSE)) {
            Id close_id = get_id(ctx, "!close");
            Rect r = {tr.x + tr.w - tr.h, tr.y, tr.h, tr.h};
            // The title control gives up the close button's square, so pressing the button does
            // not also start a drag.
            tr.w -= r.w;
            draw_icon(ctx, ICON_CLOSE, r, ctx->style.colors[COLOR_TITLE_TEXT]);
            update_control(ctx, close_id, r, opt);
            // The window is still completed in this frame and the function returns true; it is
            // gone from the next begin_window on.
            if ((ctx->mouse_pressed & uint8_t(MouseButton::LEFT)) && ctx->focus == close_id) cnt->open = false;
        }
        Id title_id = get_id(ctx, "!title");
        update_control(ctx, title_id, tr, opt);
        draw_control_text(ctx, title, tr, COLOR_TITLE_TEXT, opt);
        if (ctx->focus == title_id && (ctx->mouse_down & uint8_t(MouseButton::LEFT))) {
            cnt->rect.x += ctx->mouse_delta.x;
            cnt->rect.y += ctx->mouse_delta.y;
        }
        body.y += tr.h;
        body.h -= tr.h;
    }

    push_container_body(ctx, cnt, body, opt);

    if (!has(opt, Opt::NO_RESIZE)) {
        int sz = ctx->style.title_height;
        Id resize_id = get_id(ctx, "!resize");
        Rect r = {rect.x + rect.w - sz, rect.y + rect.h - sz, sz, sz};
        update_control(ctx, resize_id, r, opt);
        if (ctx->focus == resize_id && (ctx->mouse_down & uint8_t(MouseButton::LEFT))) {
            // The lower limits of 96 by 64 keep a dragged window from shrinking to nothing; a
            // width of 0 would also make begin_window treat it as new.
            cnt->rect.w = max(96, cnt->rect.w + ctx->mouse_delta.x);
            cnt->rect.h = max(64, cnt->rect.h + ctx->mouse_delta.y);
        }
    }

    // hover_root was settled last frame, so the press is judged by the window then topmost under
    // the mouse. As with the close button, the popup still finishes this frame.
    if (has(opt, Opt::POPUP) && ctx->mouse_pressed && ctx->hover_root != cnt) cnt->open = false;

    push_clip_rect(ctx, cnt->body);
    return true;
}

void end_window(Context* ctx) {
    // Undoes the body clip pushed last by begin_window; end_root_container then removes the
    // unclipped entry beneath it.
    pop_clip_rect(ctx);
    end_root_container(ctx);
}

void open_popup(Context* ctx, const char* name) {
    // The id depends on the id stack, so call this at the same id level as the matching
    // begin_popup. The container is created here if it does not exist yet.
    Container* cnt = get_container(ctx, name);
    // Hovered at once, so the click that opened it does not close it.
    ctx->hover_root = ctx->next_hover_root = cnt;
    // The width of 1 keeps begin_window from replacing the position with begin_popup's zero rect;
    // AUTO_SIZE then sets the real size.
    cnt->rect = {ctx->mouse_pos.x, ctx->mouse_pos.y, 1, 1};
    cnt->open = true;
    bring_to_front(ctx, cnt);
}

bool begin_popup(Context* ctx, const char* name) {
    Opt opt = Opt::POPUP | Opt::AUTO_SIZE | Opt::NO_RESIZE | Opt::NO_SCROLL | Opt::NO_TITLE | Opt::CLOSED;
    return begin_window(ctx, name, {0, 0, 0, 0}, opt);
}

void end_popup(Context* ctx) { end_window(ctx); }

void begin_panel(Context* ctx, const char* name, Opt opt) {
    // Must precede the lookup, which uses the id it leaves in last_id. It stays pushed until
    // end_panel so the panel's widgets are seeded with it.
    push_id(ctx, name);
    Container* cnt = get_container(ctx, ctx->last_id, opt);
    // The layout decides the rectangle anew each frame; what the panel retains is its scroll
    // offset, content size and body.
    cnt->rect = layout_next(ctx);
    if (!has(opt, Opt::NO_FRAME)) ctx->draw_frame(ctx, cnt->rect, COLOR_PANEL_BG);
    // Not added to the roots and given no jumps, so the panel's commands stay in line with its
    // window's and move with it in the z order.
    push(ctx->container_stack, cnt, "container stack");
    push_container_body(ctx, cnt, cnt->rect, opt);
    push_clip_rect(ctx, cnt->body);
}

void end_panel(Context* ctx) {
    pop_clip_rect(ctx);
    pop_container(ctx);
}

} // namespace uikit
