// Widgets: controls' hover and focus, labels, text, buttons, check boxes, text
// boxes, sliders, number fields, headers and tree nodes.

#include "uikit/uikit.h"

#include "uikit/uikit_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace uikit {

using namespace detail;

// Widgets below share one pattern: derive an id, take a rectangle from the layout, let
// update_control settle hover and focus, then combine the focus with these mouse bits and draw. A
// press bit stands for one frame, and a click that starts and ends between two frames sets it
// while the held bit is already clear.
static bool pressed(const Context* ctx, MouseButton b) { return (ctx->mouse_pressed & uint8_t(b)) != 0; }
static bool down(const Context* ctx, MouseButton b) { return (ctx->mouse_down & uint8_t(b)) != 0; }

// A button already held when this frame began: such a drag must not hover
// whatever it passes over.
static bool held_before(const Context* ctx) { return (ctx->mouse_down & ~ctx->mouse_pressed) != 0; }

// Walks outward from the innermost container. Panels have head 0 and are passed through, so a
// widget in a panel still finds its window; the first root ends the search, which keeps a popup
// begun inside a hovered window from counting as hovered itself.
static bool in_hover_root(Context* ctx) {
    for (int i = ctx->container_stack.idx - 1; i >= 0; i--) {
        Container* cnt = ctx->container_stack.items[i];
        if (cnt == ctx->hover_root) return true;
        if (cnt->head) break; // only the innermost window counts
    }
    return false;
}

// The clip test matters as much as the rectangle: the part of a widget scrolled out of view must
// not react to the mouse.
bool mouse_over(Context* ctx, Rect rect) {
    return rect_contains(rect, ctx->mouse_pos) && rect_contains(get_clip_rect(ctx), ctx->mouse_pos) &&
           in_hover_root(ctx);
}

// An id of 0 clears the focus, which cannot clash with a widget because get_id never returns 0.
void set_focus(Context* ctx, Id id) {
    ctx->focus = id;
    ctx->focus_updated = true;
}

// Call once per widget and frame, before reading focus or hover. Focus is marked as updated ahead
// of the NO_INTERACT return, so a focused widget that becomes non-interactive still counts as
// present.
void update_control(Context* ctx, Id id, Rect rect, Opt opt) {
    bool over = mouse_over(ctx, rect);
    if (ctx->focus == id) ctx->focus_updated = true;
    if (has(opt, Opt::NO_INTERACT)) return;
    if (over && !held_before(ctx)) ctx->hover = id;
    // Dropping focus comes before taking it. For a click pressed and released between frames,
    // mouse_down is already 0; with the order reversed, the focus would be gone before button() or
    // checkbox() could see it. As it stands, it is dropped one frame later.
    if (ctx->focus == id) {
        if (ctx->mouse_pressed && !over) set_focus(ctx, 0);
        if (!ctx->mouse_down && !has(opt, Opt::HOLD_FOCUS)) set_focus(ctx, 0);
    }
    // Any mouse button takes focus here, so callers that react to the left button test for it
    // themselves.
    if (ctx->hover == id) {
        // The hover may be last frame's: a press after the mouse left must not focus.
        if (!over)
            ctx->hover = 0;
        else if (ctx->mouse_pressed)
            set_focus(ctx, id);
    }
}

// Focus wins over hover. COLOR_BUTTON is 6, so hovering gives 7 and focus 8; a colour without
// these two variants after it would turn into an unrelated one.
void draw_control_frame(Context* ctx, Id id, Rect rect, int color_id, Opt opt) {
    if (has(opt, Opt::NO_FRAME)) return;
    // The hover and focus colours follow their base colour.
    color_id += ctx->focus == id ? 2 : ctx->hover == id ? 1 : 0;
    ctx->draw_frame(ctx, rect, color_id);
}

void draw_control_text(Context* ctx, const char* text, Rect rect, int color_id, Opt opt) {
    if (color_id < 0 || color_id >= COLOR_COUNT) fail("draw_control_text: colour id %d out of range", color_id);
    Font font = ctx->style.font;
    int tw = ctx->text_width(font, text, -1);
    int th = ctx->text_height(font);
    Vec2 pos;
    pos.y = rect.y + (rect.h - th) / 2;
    // With x 10, width 100, text width 40 and padding 5, the text starts at 40 when centred, 65
    // when right-aligned and 15 otherwise. Centring wins if both flags are set.
    if (has(opt, Opt::ALIGN_CENTER))
        pos.x = rect.x + (rect.w - tw) / 2;
    else if (has(opt, Opt::ALIGN_RIGHT))
        pos.x = rect.x + rect.w - tw - ctx->style.padding;
    else
        pos.x = rect.x + ctx->style.padding;
    // Text larger than the widget gets a start outside the rectangle, so clipping keeps it off the
    // neighbours.
    push_clip_rect(ctx, rect);
    draw_text(ctx, font, text, -1, pos, ctx->style.colors[color_id]);
    pop_clip_rect(ctx);
}

// --- text --------------------------------------------------------------------

void label(Context* ctx, const char* text) { draw_control_text(ctx, text, layout_next(ctx), COLOR_TEXT, Opt::NONE); }

void text(Context* ctx, const char* str) {
    Font font = ctx->style.font;
    Color color = ctx->style.colors[COLOR_TEXT];
    begin_column(ctx);
    // Each layout_next below then yields one full-width line exactly as high as the text.
    layout_row(ctx, {-1}, ctx->text_height(font));
    int space = ctx->text_width(font, " ", 1);
    const char* p = str;
    for (;;) {
        Rect r = layout_next(ctx);
        const char* line = p;
        const char* line_end = p;
        int w = 0;
        // Take whole words while they fit; a word wider than the line gets one alone.
        for (;;) {
            const char* word = p;
            while (*p && *p != ' ' && *p != '\n') p++;
            int ww = ctx->text_width(font, word, int(p - word));
            // The first word is accepted whatever its width, so every pass consumes something and
            // the loop ends. With a 50-pixel line, words of 30 and 25 and a space of 5, the second
            // word would reach 60: p goes back to its start and it opens the next line.
            if (line_end != line && w + ww > r.w) {
                p = word;
                break;
            }
            w += ww;
            // Set before the space is skipped, so a wrapped line is drawn without the space at its
            // break.
            line_end = p;
            if (*p != ' ') break;
            w += space;
            p++;
        }
        draw_text(ctx, font, line, int(line_end - line), {r.x, r.y}, color);
        if (*p == '\0') break;
        // Skips the newline that ended this line. A newline at the very end of the text therefore
        // still takes one more, empty row.
        if (*p == '\n') p++;
    }
    end_column(ctx);
}

// --- buttons -----------------------------------------------------------------

bool button(Context* ctx, const char* label, int icon, Opt opt) {
    const char* text = label ? label : "";
    // Without text the icon number is hashed, so two buttons with the same icon need different ids
    // on the stack, just like two with the same label.
    Id id = text[0] ? get_id(ctx, text) : get_id(ctx, &icon, sizeof icon);
    Rect r = layout_next(ctx);
    update_control(ctx, id, r, opt);
    bool res = pressed(ctx, MouseButton::LEFT) && ctx->focus == id;
    draw_control_frame(ctx, id, r, COLOR_BUTTON, opt);
    Color color = ctx->style.colors[COLOR_TEXT];
    if (icon && text[0]) {
        draw_icon(ctx, icon, {r.x, r.y, r.h, r.h}, color);
        draw_control_text(ctx, text, {r.x + r.h, r.y, r.w - r.h, r.h}, COLOR_TEXT, opt);
    } else if (icon) {
        draw_icon(ctx, icon, r, color);
    } else if (text[0]) {
        draw_control_text(ctx, text, r, COLOR_TEXT, opt);
    }
    return res;
}

bool checkbox(Context* ctx, const char* label, int* state) {
    // Hashes the pointer, not the value it points to, so the id survives toggling and a changed
    // label.
    Id id = get_id(ctx, &state, sizeof state);
    Rect r = layout_next(ctx);
    Rect box = {r.x, r.y, r.h, r.h};
    update_control(ctx, id, r, Opt::NONE);
    bool res = false;
    if (pressed(ctx, MouseButton::LEFT) && ctx->focus == id) {
        *state = *state ? 0 : 1;
        res = true;
    }
    draw_control_frame(ctx, id, r, COLOR_BASE, Opt::NONE);
    if (*state) draw_icon(ctx, ICON_CHECK, box, ctx->style.colors[COLOR_TEXT]);
    if (label && label[0]) draw_control_text(ctx, label, {r.x + box.w, r.y, r.w - box.w, r.h}, COLOR_TEXT, Opt::NONE);
    return res;
}

// --- text boxes --------------------------------------------------------------

Res textbox_raw(Context* ctx, char* buf, int bufsz, Id id, Rect r, Opt opt) {
    if (bufsz < 1) fail("textbox: buffer size %d (at least 1)", bufsz);
    Res res = Res::NONE;
    // HOLD_FOCUS is forced because typing happens with the mouse button up, when update_control
    // would otherwise drop the focus.
    update_control(ctx, id, r, opt | Opt::HOLD_FOCUS);

    if (ctx->focus == id) {
        int len = int(strnlen(buf, size_t(bufsz - 1)));
        bool changed = false;
        for (const char* p = ctx->text_input; *p;) {
            int n = utf8_char_len(p);
            // One byte stays reserved for the NUL. With bufsz 8 and 6 bytes used, a two-byte
            // character is refused, and the rest of the input is dropped with it.
            if (len + n > bufsz - 1) break;
            std::memcpy(buf + len, p, size_t(n));
            len += n;
            p += n;
            changed = true;
        }
        // Runs after the typed text is appended, so Backspace in the same frame removes the newest
        // character.
        if ((ctx->key_pressed & uint8_t(Key::BACKSPACE)) && len > 0) {
            len -= utf8_last_char_len(buf, len);
            changed = true;
        }
        if (changed) {
            buf[len] = '\0';
            res = res | Res::CHANGE;
        }
        // Focus is cleared before drawing, so the submitted text already appears without a caret
        // in this frame.
        if (ctx->key_pressed & uint8_t(Key::RETURN)) {
            set_focus(ctx, 0);
            res = res | Res::SUBMIT;
        }
    }

    draw_control_frame(ctx, id, r, COLOR_BASE, opt);
    if (ctx->focus == id) {
        // Keep the end of the text and the caret in view.
        Color color = ctx->style.colors[COLOR_TEXT];
        Font font = ctx->style.font;
        int len = int(strnlen(buf, size_t(bufsz - 1)));
        int tw = ctx->text_width(font, buf, len);
        int th = ctx->text_height(font);
        // The extra 1 is the caret's width. For width 100 and padding 5, text 30 wide gives 64, so
        // the padding is used; text 120 wide gives -26, which puts the caret at 94 and cuts off
        // the start of the text.
        int ofx = r.w - ctx->style.padding - tw - 1;
        int x = r.x + min(ofx, ctx->style.padding);
        int y = r.y + (r.h - th) / 2;
        push_clip_rect(ctx, r);
        draw_text(ctx, font, buf, len, {x, y}, color);
        draw_rect(ctx, {x + tw, y, 1, th}, color);
        pop_clip_rect(ctx);
        res = res | Res::ACTIVE;
    } else {
        draw_control_text(ctx, buf, r, COLOR_TEXT, opt);
    }
    return res;
}

Res textbox(Context* ctx, char* buf, int bufsz, Opt opt) {
    Id id = get_id(ctx, &buf, sizeof buf);
    Rect r = layout_next(ctx);
    return textbox_raw(ctx, buf, bufsz, id, r, opt);
}

// --- sliders and number fields -----------------------------------------------

static float clampf(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// Shift + left press turns a slider or number field into a text box. Returns
// true while it is one (the caller then draws nothing else). When the entry
// ends (Enter or focus lost) the text becomes the value and the widget draws
// normally again in the same frame.
static bool number_textbox(Context* ctx, float* value, Rect r, Id id, Res* res, bool clamp, float low, float high) {
    // Tests the mouse directly because update_control has not yet run for this widget. The same
    // press then gives the text box its focus.
    if (pressed(ctx, MouseButton::LEFT) && (ctx->key_down & uint8_t(Key::SHIFT)) && mouse_over(ctx, r) &&
        !held_before(ctx)) {
        ctx->number_edit = id;
        std::snprintf(ctx->number_edit_buf, sizeof ctx->number_edit_buf, "%.3g", double(*value));
    }
    if (ctx->number_edit != id) return false;

    // Passing on the field's own id lets focus move between its two forms without a new click.
    Res edit = textbox_raw(ctx, ctx->number_edit_buf, sizeof ctx->number_edit_buf, id, r, Opt::NONE);
    if (!has(edit, Res::SUBMIT) && ctx->focus == id) {
        *res = *res | Res::ACTIVE;
        return true;
    }
    // Cleared before parsing, so unusable text ends the entry too.
    ctx->number_edit = 0;
    char* end = nullptr;
    double parsed = std::strtod(ctx->number_edit_buf, &end);
    float v = float(parsed);
    // Text that is no number (or not a finite float) keeps the old value.
    if (end != ctx->number_edit_buf && std::isfinite(v)) {
        if (clamp) v = clampf(v, low, high);
        if (v != *value) {
            *value = v;
            *res = *res | Res::CHANGE;
        }
    }
    return false;
}

Res slider(Context* ctx, float* value, float low, float high, float step, const char* fmt, Opt opt) {
    Res res = Res::NONE;
    Id id = get_id(ctx, &value, sizeof value);
    Rect base = layout_next(ctx);
    if (number_textbox(ctx, value, base, id, &res, true, low, high)) return res;

    float last = *value;
    // A NaN would pass through clampf unchanged, since its comparisons are false. Starting from
    // low repairs it and reports CHANGE.
    float v = std::isfinite(last) ? last : low;
    update_control(ctx, id, base, opt);
    // The pressed test covers a click already released by this frame.
    if (ctx->focus == id && (down(ctx, MouseButton::LEFT) || pressed(ctx, MouseButton::LEFT)) && base.w > 0) {
        // For a range of 0 to 10 over 200 pixels, a mouse 50 pixels in gives 2.5, and a step of 1
        // rounds that to 3. Multiples count from zero, not from low.
        v = low + float(ctx->mouse_pos.x - base.x) * (high - low) / float(base.w);
        if (step > 0) v = std::round(v / step) * step;
    }
    // Must follow the rounding: with high 10 and step 4, the right end rounds to 12. It also pulls
    // in a value the caller set out of range, which reports CHANGE without any input.
    v = clampf(v, low, high);
    *value = v;
    if (v != last) res = res | Res::CHANGE;

    draw_control_frame(ctx, id, base, COLOR_BASE, opt);
    int w = ctx->style.thumb_size;
    // The thumb travels the width less its own, so at high it ends flush with the frame: 2.5 of 10
    // with width 200 and thumb 8 gives 48. Equal bounds would divide by zero.
    int x = high > low ? int((v - low) * float(base.w - w) / (high - low)) : 0;
    draw_control_frame(ctx, id, {base.x + x, base.y, w, base.h}, COLOR_BUTTON, opt);
    if (fmt) {
        char buf[128];
        std::snprintf(buf, sizeof buf, fmt, double(v));
        draw_control_text(ctx, buf, base, COLOR_TEXT, opt);
    }
    return res;
}

Res number(Context* ctx, float* value, float step, const char* fmt, Opt opt) {
    Res res = Res::NONE;
    Id id = get_id(ctx, &value, sizeof value);
    Rect base = layout_next(ctx);
    if (number_textbox(ctx, value, base, id, &res, false, 0.0f, 0.0f)) return res;

    float last = *value;
    update_control(ctx, id, base, opt);
    // Adds movement rather than mapping a position, so a drag may leave the field: 3 pixels at
    // step 0.5 add 1.5.
    if (ctx->focus == id && down(ctx, MouseButton::LEFT)) *value += float(ctx->mouse_delta.x) * step;
    if (*value != last) res = res | Res::CHANGE;

    draw_control_frame(ctx, id, base, COLOR_BASE, opt);
    if (fmt) {
        char buf[128];
        std::snprintf(buf, sizeof buf, fmt, double(*value));
        draw_control_text(ctx, buf, base, COLOR_TEXT, opt);
    }
    return res;
}

// --- headers and tree nodes --------------------------------------------------

static bool header_impl(Context* ctx, const char* label, bool treenode, Opt opt, Id* out_id) {
    Id id = get_id(ctx, label);
    *out_id = id;
    // The pool holds the nodes toggled away from their initial state.
    int idx = pool_get(ctx->treenode_pool, TREENODE_POOL_SIZE, id);
    layout_row(ctx, {-1}, 0);
    bool toggled = idx >= 0;
    Rect r = layout_next(ctx);
    update_control(ctx, id, r, Opt::NONE);
    if (pressed(ctx, MouseButton::LEFT) && ctx->focus == id) toggled = !toggled;
    if (idx >= 0) {
        // A node back in its initial state gives up its slot; one still toggled refreshes its slot
        // so that it is not the next to be reused.
        if (toggled)
            pool_update(ctx, ctx->treenode_pool, idx);
        else
            ctx->treenode_pool[idx] = PoolItem{};
    } else if (toggled) {
        pool_init(ctx, ctx->treenode_pool, TREENODE_POOL_SIZE, id, "header/tree node");
    }
    // EXPANDED inverts the meaning of a pool entry, so changing that option for a toggled node
    // flips what is shown.
    bool expanded = has(opt, Opt::EXPANDED) ? !toggled : toggled;

    if (treenode) {
        if (ctx->hover == id) ctx->draw_frame(ctx, r, COLOR_BUTTON_HOVER);
    } else {
        draw_control_frame(ctx, id, r, COLOR_BUTTON, Opt::NONE);
    }
    draw_icon(ctx, expanded ? ICON_EXPANDED : ICON_COLLAPSED, {r.x, r.y, r.h, r.h}, ctx->style.colors[COLOR_TEXT]);
    // draw_control_text adds the padding again, so the label starts right after the square icon.
    int shift = r.h - ctx->style.padding;
    draw_control_text(ctx, label, {r.x + shift, r.y, r.w - shift, r.h}, COLOR_TEXT, Opt::NONE);
    return expanded;
}

bool header(Context* ctx, const char* label, Opt opt) {
    Id id;
    return header_impl(ctx, label, false, opt, &id);
}

bool begin_treenode(Context* ctx, const char* label, Opt opt) {
    Id id;
    bool expanded = header_impl(ctx, label, true, opt, &id);
    if (expanded) {
        // Done only when expanded, so end_treenode after false would undo an indent and an id that
        // were never added.
        current_layout(ctx).indent += ctx->style.indent;
        push(ctx->id_stack, id, "id stack");
    }
    return expanded;
}

void end_treenode(Context* ctx) {
    // Subtracts the current style value, so style.indent must not change between begin and end.
    current_layout(ctx).indent -= ctx->style.indent;
    pop_id(ctx);
}

} // namespace uikit
