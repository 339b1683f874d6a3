#pragma once
// Immediate-mode UI kit. The kit draws nothing: each frame the host describes
// its widgets between begin_frame and end_frame, the kit answers whether they
// were pressed or edited, and records a command list (clip, rect, text, icon)
// that the host draws itself. Text is measured through callbacks the host
// installs. Depends on the C++ standard library only.
//
// Usage:
//
//     uikit::Context* ctx = ...;           // one per screen, heap-allocated
//     uikit::context_init(ctx);            // zeroes it, default style and frame routine
//     ctx->text_width = my_text_width;     // required before the first frame
//     ctx->text_height = my_text_height;
//
//     // window callbacks feed input at any time between frames:
//     uikit::input_mouse_move(ctx, x, y);
//     uikit::input_mouse_down(ctx, x, y, uikit::MouseButton::LEFT);
//     uikit::input_text(ctx, "a");
//
//     // once per frame:
//     uikit::begin_frame(ctx);
//     if (uikit::begin_window(ctx, "Main", {0, 0, 400, 300}, uikit::Opt::NO_TITLE)) {
//         uikit::layout_row(ctx, {100, -1}, 0);
//         uikit::label(ctx, "Name:");
//         if (uikit::has(uikit::textbox(ctx, name, sizeof name), uikit::Res::SUBMIT)) join(name);
//         if (uikit::button(ctx, "Join", 0, uikit::Opt::ALIGN_CENTER)) join(name);
//         uikit::end_window(ctx);
//     }
//     uikit::end_frame(ctx);
//
//     const uikit::Command* cmd = nullptr;
//     while (uikit::next_command(ctx, &cmd)) {
//         switch (cmd->type) { case uikit::CommandType::RECT: ...; }
//     }
//
// Coordinates are pixels with the origin at the top-left, y growing down.
// A Context is used by one thread at a time (the client: the main thread).
// Capacities are fixed; exceeding one, unbalanced begin/end or push/pop pairs at
// end_frame, or missing text callbacks print "uikit: ..." to stderr and abort:
// these are programming errors, not run-time conditions.

#include <cstdint>
#include <initializer_list>

namespace uikit {

constexpr int COMMAND_CAPACITY = 8192;
constexpr int TEXT_ARENA_SIZE = 128 * 1024; // bytes of text per frame, NULs included
constexpr int ROOT_CAPACITY = 32;           // windows and popups begun per frame
constexpr int CONTAINER_STACK_SIZE = 32;
constexpr int CLIP_STACK_SIZE = 32;
constexpr int ID_STACK_SIZE = 32;
constexpr int LAYOUT_STACK_SIZE = 16;
constexpr int CONTAINER_POOL_SIZE = 48; // retained window, panel and popup states
constexpr int TREENODE_POOL_SIZE = 48;  // retained header and tree-node states
constexpr int MAX_WIDTHS = 16;          // items in one layout row
constexpr int INPUT_TEXT_SIZE = 32;     // 31 bytes of text input per frame, plus NUL
constexpr int NUMBER_EDIT_SIZE = 128;   // text entry buffer of a Shift-clicked slider/number

using Id = uint32_t;
using Font = const void*; // opaque to the kit, handed back to the text callbacks

struct Vec2 {
    int x, y;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};
struct Rect {
    int x, y, w, h;
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct Color {
    uint8_t r, g, b, a;
    friend bool operator==(const Color&, const Color&) = default;
};

// Style colour indices. The hover and focus variants follow their base colour.
enum ColorId : int {
    COLOR_TEXT,
    COLOR_BORDER,
    COLOR_WINDOW_BG,
    COLOR_TITLE_BG,
    COLOR_TITLE_TEXT,
    COLOR_PANEL_BG,
    COLOR_BUTTON,
    COLOR_BUTTON_HOVER,
    COLOR_BUTTON_FOCUS,
    COLOR_BASE,
    COLOR_BASE_HOVER,
    COLOR_BASE_FOCUS,
    COLOR_SCROLL_BASE,
    COLOR_SCROLL_THUMB,
    COLOR_COUNT
};

// Icon ids the kit itself emits; the host maps ids to pictures.
enum IconId : int {
    ICON_CLOSE = 1,
    ICON_CHECK = 2,
    ICON_COLLAPSED = 3,
    ICON_EXPANDED = 4,
};

// Options of widgets and containers; combine with |.
enum class Opt : uint32_t {
    NONE = 0,
    ALIGN_CENTER = 1u << 0, // text centred in the widget
    ALIGN_RIGHT = 1u << 1,  // text at the right edge
    NO_INTERACT = 1u << 2,  // drawn, never hovered, focused or pressed
    NO_FRAME = 1u << 3,     // no background frame
    NO_RESIZE = 1u << 4,    // window: no resize grip
    NO_SCROLL = 1u << 5,    // container: no scroll bars
    NO_CLOSE = 1u << 6,     // window: no close button
    NO_TITLE = 1u << 7,     // window: no title bar
    HOLD_FOCUS = 1u << 8,   // control keeps focus after the button is released
    AUTO_SIZE = 1u << 9,    // window: sized to last frame's content
    POPUP = 1u << 10,       // window: closes on a click outside it
    CLOSED = 1u << 11,      // window: starts closed
    EXPANDED = 1u << 12,    // header/tree node: starts expanded
    FORCE_RECT = 1u << 13,  // window: the given rect replaces the window's every frame
};
constexpr Opt operator|(Opt a, Opt b) { return Opt(uint32_t(a) | uint32_t(b)); }
constexpr Opt operator&(Opt a, Opt b) { return Opt(uint32_t(a) & uint32_t(b)); }
constexpr bool has(Opt set, Opt flag) { return (uint32_t(set) & uint32_t(flag)) != 0; }

// Results of the editing widgets; combine with |.
enum class Res : uint8_t {
    NONE = 0,
    ACTIVE = 1u << 0, // the widget has focus (is being edited)
    SUBMIT = 1u << 1, // Enter pressed in a text box
    CHANGE = 1u << 2, // the value changed this frame
};
constexpr Res operator|(Res a, Res b) { return Res(uint8_t(a) | uint8_t(b)); }
constexpr bool has(Res set, Res flag) { return (uint8_t(set) & uint8_t(flag)) != 0; }

// Mouse buttons and keys are bit sets.
enum class MouseButton : uint8_t { LEFT = 1, RIGHT = 2, MIDDLE = 4 };
enum class Key : uint8_t { SHIFT = 1, CTRL = 2, ALT = 4, BACKSPACE = 8, RETURN = 16 };

enum class CommandType : uint8_t { JUMP = 1, CLIP, RECT, TEXT, ICON };

// One drawing command. Which fields matter depends on the type:
//   CLIP: rect is the scissor rectangle for the following commands.
//   RECT: rect filled with color.
//   TEXT: text (len bytes, NUL-terminated) in font and color, top-left at
//         rect.x, rect.y; rect.w/h are its measured width and height.
//   ICON: icon id drawn into rect with color.
//   JUMP: internal; next_command follows it and never returns one.
// Text points into the context and stays valid until the next begin_frame.
struct Command {
    CommandType type;
    Rect rect;
    Color color;
    Font font;
    const char* text;
    int len;
    int icon;
    int jump; // JUMP: index of the next command
};

struct Style {
    Font font;
    Vec2 size; // default item width and height, before padding
    int padding;
    int spacing;
    int indent;
    int title_height;
    int scrollbar_size;
    int thumb_size;
    Color colors[COLOR_COUNT];
};

// Layout state of one container body or column (internal, exposed for inspection).
struct Layout {
    Rect body; // the area items are placed in, already shifted by the scroll offset
    Rect next;
    Vec2 position; // next item, relative to body
    Vec2 size;     // current row's item size when no widths are given
    Vec2 max;      // furthest extent of items so far (absolute)
    int widths[MAX_WIDTHS];
    int items;
    bool sized_items; // the row has no widths: items take size.x
    int item_index;
    int next_row;
    int next_type; // 0 none, 1 relative, 2 absolute
    int indent;
};

// Retained state of a window, panel or popup.
struct Container {
    int head, tail;    // root containers: their jump commands this frame (0 = not a root)
    Rect rect;         // outer rectangle
    Rect body;         // inner area, less title bar and scroll bars
    Vec2 content_size; // extent of the content last frame, without padding
    Vec2 scroll;
    int zindex;
    bool open;
};

struct PoolItem {
    Id id;
    int last_update; // frame number of the last use
};

template <typename T, int N>
struct Stack {
    int idx;
    T items[N];
};

// The whole state of one UI. Plain data: context_init may zero it at any time
// between frames (that drops every retained state). Large (about 600 KB): allocate
// it on the heap. Not to be copied while a frame is open (commands point into it).
struct Context {
    // Set by the host.
    int (*text_width)(Font font, const char* text, int len); // len -1: whole NUL-terminated text
    int (*text_height)(Font font);
    void (*draw_frame)(Context* ctx, Rect rect, int color_id);
    Style style;

    // Interaction state.
    Id hover;
    Id focus;
    Id last_id;
    Rect last_rect; // rectangle of the last widget placed
    int last_zindex;
    bool focus_updated;
    int frame;
    Container* hover_root;
    Container* next_hover_root;
    Container* scroll_target;
    Id number_edit; // slider/number currently in text entry
    char number_edit_buf[NUMBER_EDIT_SIZE];

    // Per-frame stacks.
    Stack<Command, COMMAND_CAPACITY> commands;
    int text_used;
    char text_arena[TEXT_ARENA_SIZE];
    Stack<Container*, ROOT_CAPACITY> roots;
    Stack<Container*, CONTAINER_STACK_SIZE> container_stack;
    Stack<Rect, CLIP_STACK_SIZE> clip_stack;
    Stack<Id, ID_STACK_SIZE> id_stack;
    Stack<Layout, LAYOUT_STACK_SIZE> layout_stack;

    // Retained state, reused least-recently-used first.
    PoolItem container_pool[CONTAINER_POOL_SIZE];
    Container containers[CONTAINER_POOL_SIZE];
    PoolItem treenode_pool[TREENODE_POOL_SIZE];

    // Input, collected between frames.
    Vec2 mouse_pos;
    Vec2 last_mouse_pos;
    Vec2 mouse_delta;
    Vec2 scroll_delta;
    uint8_t mouse_down;    // MouseButton bits held
    uint8_t mouse_pressed; // MouseButton bits pressed since the last frame
    uint8_t key_down;      // Key bits held
    uint8_t key_pressed;   // Key bits pressed (or repeated) since the last frame
    char text_input[INPUT_TEXT_SIZE];
};

// --- context -----------------------------------------------------------------

// Zeroes the context (dropping all state) and installs the default style and the
// default frame routine. The text callbacks must be set afterwards.
void context_init(Context* ctx);
// The same for a context whose memory is zero already (calloc): the pages of
// its buffers stay untouched, so unused room costs no memory.
void context_init_zeroed(Context* ctx);
// The frame routine context_init installs: the rect in the colour, with a
// one-pixel border around it unless the colour is a scroll-bar or title colour.
void default_draw_frame(Context* ctx, Rect rect, int color_id);
Style default_style();

// --- input (between frames) --------------------------------------------------

void input_mouse_move(Context* ctx, int x, int y);
// Adds the button to the held and the pressed sets, at (x, y).
void input_mouse_down(Context* ctx, int x, int y, MouseButton button);
void input_mouse_up(Context* ctx, int x, int y, MouseButton button);
// Scroll amounts in pixels; positive y scrolls content up (towards its end).
void input_scroll(Context* ctx, int x, int y);
// Adds the key to the held and pressed sets (call again for auto-repeat).
void input_key_down(Context* ctx, Key key);
void input_key_up(Context* ctx, Key key);
// Appends to this frame's text input. At most INPUT_TEXT_SIZE - 1 (31) bytes are
// kept per frame: text beyond that is dropped, cut before the first character
// (a valid UTF-8 sequence, otherwise a single byte) that does not fit whole.
void input_text(Context* ctx, const char* text);

// --- frame -------------------------------------------------------------------

// Aborts when text_width or text_height is missing.
void begin_frame(Context* ctx);
// Aborts when a container, clip, id or layout stack is unbalanced. Orders the
// windows by z, so the command walk draws them back to front.
void end_frame(Context* ctx);
// Walks this frame's commands in drawing order, following jumps. Start with
// *cmd = nullptr; returns false at the end. Valid after end_frame.
bool next_command(Context* ctx, const Command** cmd);

// --- ids ---------------------------------------------------------------------

// Hash of the bytes combined with the id on top of the id stack; never 0.
Id get_id(Context* ctx, const void* data, int size);
Id get_id(Context* ctx, const char* str);
void push_id(Context* ctx, const void* data, int size);
void push_id(Context* ctx, const char* str);
void pop_id(Context* ctx);

// --- clipping and drawing ----------------------------------------------------

enum class Clip { NONE, PART, ALL }; // how much of a rect the clip rect cuts away
void push_clip_rect(Context* ctx, Rect rect); // intersected with the current one
void pop_clip_rect(Context* ctx);
Rect get_clip_rect(Context* ctx);
Clip check_clip(Context* ctx, Rect rect);

// Drawing calls are valid only inside a window or popup. Each is clipped to the
// current clip rect; wholly clipped items record nothing.
void draw_rect(Context* ctx, Rect rect, Color color);
void draw_box(Context* ctx, Rect rect, Color color); // one-pixel outline
void draw_text(Context* ctx, Font font, const char* text, int len, Vec2 pos, Color color);
void draw_icon(Context* ctx, int icon, Rect rect, Color color);

// --- layout ------------------------------------------------------------------

// Starts a row of `count` items (at most MAX_WIDTHS). Widths: > 0 pixels, 0 the
// default (style.size.x + 2 * padding), < 0 extends the item to |w| - 1 pixels
// before the right edge of the body (-1 fills to the edge). Height: > 0 pixels,
// 0 the default (style.size.y + 2 * padding), < 0 likewise up to the bottom edge
// (-1 fills the remaining height). After `count` items the row repeats.
// widths may be null: the items then take the layout_width size (0: default).
void layout_row(Context* ctx, int count, const int* widths, int height);
void layout_row(Context* ctx, std::initializer_list<int> widths, int height);
void layout_width(Context* ctx, int width);   // item size when the row has no widths
void layout_height(Context* ctx, int height); // height of the following rows
// Places the next item at rect: relative to the body's origin, or absolute.
void layout_set_next(Context* ctx, Rect rect, bool relative);
Rect layout_next(Context* ctx); // takes the next item's rectangle
// A column takes one item of the current row and lays out rows inside it.
void begin_column(Context* ctx);
void end_column(Context* ctx);

// --- containers --------------------------------------------------------------

// The window's (or popup's, or panel's) retained state by name under the current
// id stack (call it where begin_window is called), created if needed. The pointer
// stays valid for the context's life but may be reused for another container
// once this one goes unused. Setting open = true reopens a closed window.
Container* get_container(Context* ctx, const char* name);
Container* get_current_container(Context* ctx); // the innermost open one
void bring_to_front(Context* ctx, Container* cnt);

// A window. The rect is used when the window is first shown (every frame with
// FORCE_RECT). Returns false when closed; end_window only after true.
bool begin_window(Context* ctx, const char* title, Rect rect, Opt opt = Opt::NONE);
void end_window(Context* ctx);

// Opens the popup at the mouse position, in front of everything.
void open_popup(Context* ctx, const char* name);
// An auto-sized, untitled window that closes on a click outside it. Returns true
// while open; end_popup only after true.
bool begin_popup(Context* ctx, const char* name);
void end_popup(Context* ctx);

// A panel filling the next layout item, with its own layout and scroll bars.
void begin_panel(Context* ctx, const char* name, Opt opt = Opt::NONE);
void end_panel(Context* ctx);

// --- widgets -----------------------------------------------------------------
// Ids: named widgets hash their text, others the address of their value, always
// combined with the id stack. Push an id per row for repeated names or values.

// Building blocks for custom widgets.
bool mouse_over(Context* ctx, Rect rect);
void set_focus(Context* ctx, Id id);
void update_control(Context* ctx, Id id, Rect rect, Opt opt);
void draw_control_frame(Context* ctx, Id id, Rect rect, int color_id, Opt opt);
void draw_control_text(Context* ctx, const char* text, Rect rect, int color_id, Opt opt);

void label(Context* ctx, const char* text);
// Word-wrapped text in the next item, one line per row of text height; '\n'
// breaks lines.
void text(Context* ctx, const char* text);

// Text and/or icon (icon 0: none). Returns true in the frame the left button is
// pressed on it. The icon fills the button without text, or a square of the
// button's height at its left with text. Text is left-aligned unless aligned.
bool button(Context* ctx, const char* label, int icon = 0, Opt opt = Opt::NONE);
// A base-coloured frame over the whole item with ICON_CHECK in a square of the
// item's height at its left while *state is non-zero, then the label. A left
// press on the item toggles *state between 0 and 1 and returns true.
bool checkbox(Context* ctx, const char* label, int* state);

// Edits buf (bufsz bytes, NUL-terminated) in place. While focused: typed text is
// appended (whole characters that fit), Backspace deletes the last character (a
// UTF-8 sequence or one byte), Enter drops focus and reports SUBMIT.
Res textbox(Context* ctx, char* buf, int bufsz, Opt opt = Opt::NONE);
Res textbox_raw(Context* ctx, char* buf, int bufsz, Id id, Rect rect, Opt opt);

// A horizontal slider from low to high; pressing or dragging sets the value from
// the mouse x. step > 0 rounds to multiples of step. fmt is a printf format for
// the value (null: no text). Shift + left press turns it into a text box holding
// the value as "%.3g"; Enter or losing focus converts the text with strtod
// (text that is not a finite number leaves the value as it was) and clamps it.
Res slider(Context* ctx, float* value, float low, float high, float step = 0.0f, const char* fmt = "%.2f",
           Opt opt = Opt::ALIGN_CENTER);
// A number field; dragging with the left button adds mouse-x movement × step.
// Shift + left press: text entry as for the slider (no clamping).
Res number(Context* ctx, float* value, float step, const char* fmt = "%.2f", Opt opt = Opt::ALIGN_CENTER);

// A full-width collapsible header; returns true while expanded. Collapsed at
// first unless opt has EXPANDED; a left press toggles it. State kept per id.
bool header(Context* ctx, const char* label, Opt opt = Opt::NONE);
// Like header, but frameless and indenting its content; end_treenode only after
// true.
bool begin_treenode(Context* ctx, const char* label, Opt opt = Opt::NONE);
void end_treenode(Context* ctx);

} // namespace uikit
