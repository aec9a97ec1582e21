/*
 * Turns curses input into key codes for one widget and moves the focus among the widgets of a
 * screen. A read key is looked up in the widget's bindings first, then in the control-key map, and
 * a mouse event goes on to the widget under it, which may take the focus before the read returns.
 * The traversal loop passes each key to the screen, a menu or the focused widget until exit_status
 * is set or input fails. After a read of -1, errno tells an interrupted wait from a failure, so
 * callers must test it before any other call.
 */
#include "WidgetKeys.h"

#include "ButtonBox.h"
#include "RadioList.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// Highest code bind_key accepts, so a table has at most 511 slots; KEY_CLICKED at 555 lies outside
// it.
constexpr int MAX_BOUND_KEY = 510;

// Whether the last read was one that waited and found the input at its end.
bool input_at_end = false;

bool kind_matches(int kind, const Widget *widget)
{
    return widget && widget->functions && widget->functions->object_type == kind;
}

// Keys read from the terminal that stand for others.
int map_control_key(int key)
{
    // Reached only by keys without a binding. Control letters arrive as their place in the
    // alphabet, so 1 is ^A and 14 is ^N.
    switch (key) {
    case 127: return KEY_BACKSPACE;
    case 1: return KEY_HOME;
    case 2: return KEY_LEFT;
    case 5: return KEY_END;
    case 6: return KEY_RIGHT;
    case 8: return KEY_BACKSPACE;
    case 14: return '\t';
    case 16: return KEY_BTAB;
    case '\n':
    case '\r': return KEY_ENTER;
    default: return key;
    }
}

// KEY_RESIZE is returned even when the size query fails, so the caller still redraws. The flag
// must be cleared, or the next interrupted read would pass for another resize.
int adopt_terminal_size()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        resizeterm(size.ws_row, size.ws_col);
        wrefresh(curscr);
    }
    resize_pending = 0;
    return KEY_RESIZE;
}

bool encloses(WINDOW *window, int row, int column)
{
    return window && wenclose(window, row, column);
}

int handle_click(Widget *widget, int row, int column, mmask_t state)
{
    int y = row, x = column;
    // Converts screen to window coordinates: in a window at row 5, column 10, a click at row 7,
    // column 14 becomes y 2, x 4. The handler takes x first.
    wmouse_trafo(widget->input_window, &y, &x, FALSE);
    return widget->functions->handle_mouse ? widget->functions->handle_mouse(widget, x, y, state) : 0;
}

// Searches round the screen from the focused widget, which is itself tried last, so a lone
// focusable widget finds itself again. When none accepts focus, the index becomes 0 and the result
// is null. Only the index moves here; the caller runs the focus functions.
Widget *focus_step(WidgetScreen *screen, int direction)
{
    if (!screen || screen->count <= 0)
        return nullptr;
    int start = get_focus_index(screen);
    int found = -1;
    int i = start;
    do {
        // Adding count keeps the dividend from going negative: with 4 widgets, a step back from 0
        // gives (0 - 1 + 4) % 4 = 3.
        i = (i + direction + screen->count) % screen->count;
        if (screen->widgets[i]->accepts_focus) {
            found = i;
            break;
        }
    } while (i != start);
    screen->focus_index = found < 0 ? 0 : found;
    if (found < 0)
        return nullptr;
    Widget *widget = screen->widgets[found];
    // Going forward enters a button row or radio list at its first item, going backward at its
    // last, so the cursor continues in the direction of travel.
    if (is_valid_kind(widget, WIDGET_BUTTON_BOX)) {
        auto *box = static_cast<ButtonBox *>(widget);
        box->current_button = direction > 0 ? 0 : box->button_count - 1;
    } else if (is_valid_kind(widget, WIDGET_RADIO_LIST)) {
        auto *radio = static_cast<RadioList *>(widget);
        set_radio_cursor(radio, direction > 0 ? 0 : radio->list.last_item);
    }
    return widget;
}
} // namespace

int key_synonym(int, Widget *, void *, int)
{
    return 0;
}

void bind_key(int kind, Widget *widget, int key, WidgetCallback function, void *data)
{
    if (!kind_matches(kind, widget) || key < 0 || key > MAX_BOUND_KEY)
        return;
    // The table grows just far enough for the key: binding 9 in an empty table makes 10 slots, and
    // binding 20 then adds 11. If memory runs out, the old table stays and the key is left
    // unbound.
    if (key != 0 && key >= widget->binding_count) {
        auto *grown = static_cast<KeyBinding *>(realloc(widget->bindings, sizeof(KeyBinding) * (key + 1)));
        if (!grown)
            return;
        // realloc leaves the added slots undefined, and a null function is what marks a key as
        // unbound.
        memset(grown + widget->binding_count, 0, sizeof(KeyBinding) * (key + 1 - widget->binding_count));
        widget->bindings = grown;
        widget->binding_count = key + 1;
    }
    if (widget->bindings && key < widget->binding_count) {
        widget->bindings[key].function = function;
        widget->bindings[key].data = data;
    }
}

void bind_synonym(int kind, Widget *widget, int key, int synonym)
{
    // The code itself is stored in the data pointer, so nothing is allocated or freed; read_key
    // casts it back.
    bind_key(kind, widget, key, key_synonym, reinterpret_cast<void *>(static_cast<intptr_t>(synonym)));
}

void unbind_key(int kind, Widget *widget, int key)
{
    if (kind_matches(kind, widget) && key >= 0 && key < widget->binding_count) {
        widget->bindings[key].function = nullptr;
        widget->bindings[key].data = nullptr;
    }
}

void clean_bindings(int kind, Widget *widget)
{
    if (!kind_matches(kind, widget))
        return;
    // Pointer and count are reset together, so lookups find nothing and a later bind_key can start
    // again from a null table.
    free(widget->bindings);
    widget->bindings = nullptr;
    widget->binding_count = 0;
}

// Returns 0 both for an unbound key and for a function that returned 0; use is_key_bound to tell
// them apart.
int check_binding(int kind, Widget *widget, int key)
{
    if (!is_key_bound(kind, widget, key))
        return 0;
    KeyBinding &binding = widget->bindings[key];
    return binding.function(kind, widget, binding.data, key);
}

bool is_key_bound(int kind, Widget *widget, int key)
{
    return kind_matches(kind, widget) && key >= 0 && key < widget->binding_count &&
           widget->bindings[key].function;
}

bool input_ended()
{
    return input_at_end;
}

// After a stop signal every read fails at once as at the end of the input,
// and not as an interrupted read, which the key loops retry.
static int stop_reading()
{
    input_at_end = true;
    errno = ECANCELED;
    return -1;
}

int read_key(Widget *widget)
{
    if (!widget || !widget->input_window)
        return -1;
    for (;;) {
        // Tested before each wait, since a signal that came between two reads would not interrupt
        // the next one.
        if (input_stop_pending)
            return stop_reading();
        wint_t character = 0;
        // Cleared so that an EINTR left by an earlier call is not taken for an interruption of
        // this read.
        errno = 0;
        input_at_end = false;
        if (wget_wch(widget->input_window, &character) == ERR) {
            // With both flags set the resize is reported first, and the next call then stops at
            // the top of the loop.
            if (errno == EINTR && resize_pending)
                return adopt_terminal_size();
            if (errno == EINTR && input_stop_pending)
                return stop_reading();
            // A read that waits for a key fails only at the end of the input
            // (end of file, a hung-up terminal); reading on would spin.
            if (errno != EINTR && wgetdelay(widget->input_window) < 0)
                input_at_end = true;
            return -1;
        }
        int key = static_cast<int>(character);
        // Some terminals send real keys that curses numbers 555; they must not
        // pass for a click.
        if (key == KEY_CLICKED)
            continue;
        // Bindings are tested on the raw code, before any mapping: with a function bound to 1, the
        // caller gets 1 and not KEY_HOME. A synonym is returned as it stands, without being mapped
        // or looked up again.
        if (key >= 0 && key < widget->binding_count && widget->bindings[key].function) {
            if (widget->bindings[key].function == key_synonym)
                return static_cast<int>(reinterpret_cast<intptr_t>(widget->bindings[key].data));
            return key;
        }
        key = map_control_key(key);
        if (key == KEY_MOUSE) {
            MEVENT event;
            if (getmouse(&event) != OK)
                return KEY_MOUSE;
            return dispatch_mouse_event(widget, event.y, event.x, event.bstate);
        }
        return key;
    }
}

int read_key_flagged(Widget *widget, int *function_key)
{
    int key = read_key(widget);
    // True for codes 257 to 511. The mapping has already run, so a carriage return read as
    // KEY_ENTER counts, while a tab does not.
    if (function_key)
        *function_key = key > 256 && key < 512;
    return key;
}

// Returns the handler's key code when a widget takes the click, otherwise KEY_MOUSE, which leaves
// the focus alone. While a widget holds the grab, clicks outside it are dropped and the focus is
// not moved.
int dispatch_mouse_event(Widget *widget, int row, int column, mmask_t state)
{
    if (mouse_grab_widget) {
        if (encloses(mouse_grab_widget->input_window, row, column))
            return handle_click(mouse_grab_widget, row, column, state);
        return KEY_MOUSE;
    }
    WidgetScreen *screen = widget ? widget->screen : nullptr;
    if (!screen)
        return KEY_MOUSE;
    for (int i = 0; i < screen->count; ++i) {
        Widget *target = screen->widgets[i];
        // The first match in screen order gets the click; if its handler returns 0, widgets after
        // it are not tried.
        if (!target->accepts_focus || !encloses(target->input_window, row, column))
            continue;
        int key = handle_click(target, row, column, state);
        if (key == 0)
            return KEY_MOUSE;
        // The focus may now be on another widget than the one the key was read for, so callers
        // must fetch the current widget again before injecting.
        screen->focus_index = i;
        switch_focus(target, widget);
        return key;
    }
    return KEY_MOUSE;
}

// An index out of range reads as 0, so even an empty screen gives 0; get_focus_current returns
// null in that case.
int get_focus_index(WidgetScreen *screen)
{
    if (!screen || screen->focus_index < 0 || screen->focus_index >= screen->count)
        return 0;
    return screen->focus_index;
}

void set_focus_index(WidgetScreen *screen, int index)
{
    if (screen)
        screen->focus_index = index >= 0 && index < screen->count ? index : 0;
}

Widget *get_focus_current(WidgetScreen *screen)
{
    if (!screen || screen->focus_index < 0 || screen->focus_index >= screen->count)
        return nullptr;
    return screen->widgets[screen->focus_index];
}

void unset_focus(Widget *widget)
{
    curs_set(0);
    if (widget) {
        widget->has_focus = 0;
        if (widget->functions->unfocus)
            widget->functions->unfocus(widget);
    }
}

void set_focus(Widget *widget)
{
    if (widget) {
        widget->has_focus = 1;
        if (widget->functions->focus)
            widget->functions->focus(widget);
    }
    curs_set(1);
}

Widget *switch_focus(Widget *new_widget, Widget *old_widget)
{
    // Nothing runs when both are the same widget, and either may be null.
    if (new_widget != old_widget) {
        unset_focus(old_widget);
        set_focus(new_widget);
    }
    return new_widget;
}

Widget *set_focus_next(WidgetScreen *screen)
{
    return focus_step(screen, 1);
}

Widget *set_focus_previous(WidgetScreen *screen)
{
    return focus_step(screen, -1);
}

Widget *set_focus_current(WidgetScreen *screen, Widget *widget)
{
    if (!screen || screen->count <= 0)
        return nullptr;
    int start = get_focus_index(screen);
    // Starts after the focused widget and reaches it last, at step == count. A widget not on the
    // screen resets the index to 0. No focus function is called.
    for (int step = 1; step <= screen->count; ++step) {
        int i = (start + step) % screen->count;
        if (screen->widgets[i] == widget) {
            screen->focus_index = i;
            return widget;
        }
    }
    screen->focus_index = 0;
    return nullptr;
}

Widget *set_focus_first(WidgetScreen *screen)
{
    if (!screen || screen->count <= 0)
        return nullptr;
    // Standing on the last widget makes the forward step begin at index 0: with 4 widgets, (3 + 1
    // + 4) % 4 = 0.
    screen->focus_index = screen->count - 1;
    return switch_focus(set_focus_next(screen), nullptr);
}

Widget *set_focus_last(WidgetScreen *screen)
{
    if (!screen || screen->count <= 0)
        return nullptr;
    // Mirror case: the backward step from 0 begins at the last widget.
    screen->focus_index = 0;
    return switch_focus(set_focus_previous(screen), nullptr);
}

void exit_screen_ok(WidgetScreen *screen)
{
    // Status 1 makes the traversal save every widget's data and return 1; status 2 ends it without
    // saving.
    if (screen)
        screen->exit_status = 1;
}

void exit_screen_cancel(WidgetScreen *screen)
{
    if (screen)
        screen->exit_status = 2;
}

void save_screen_data(WidgetScreen *screen)
{
    for (int i = 0; screen && i < screen->count; ++i)
        if (screen->widgets[i]->functions->save_data)
            screen->widgets[i]->functions->save_data(screen->widgets[i]);
}

void refresh_screen_data(WidgetScreen *screen)
{
    for (int i = 0; screen && i < screen->count; ++i)
        if (screen->widgets[i]->functions->refresh_data)
            screen->widgets[i]->functions->refresh_data(screen->widgets[i]);
}

void reset_screen(WidgetScreen *screen)
{
    refresh_screen_data(screen);
}

void exit_ok_widget(Widget *widget)
{
    if (widget)
        exit_screen_ok(widget->screen);
}

void exit_cancel_widget(Widget *widget)
{
    if (widget)
        exit_screen_cancel(widget->screen);
}

void reset_widget_screen(Widget *widget)
{
    if (widget)
        reset_screen(widget->screen);
}

bool is_menu_key(int key, int function_key)
{
    return key == 27 && !function_key;
}

void handle_menu(WidgetScreen *screen, Widget *menu, Widget *widget)
{
    switch_focus(menu, widget);
    for (;;) {
        int flag = 0;
        int key = read_key_flagged(menu, &flag);
        if (key == -1) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Tab leaves the menu without being injected, whereas ESC is injected first and then
        // leaves.
        if (key == '\t')
            break;
        int done = menu->functions->inject(menu, key);
        if (key == 27 || (done && menu->result.int_value >= 0))
            break;
    }
    // The menu was focused without changing focus_index, so the index still leads back to the
    // widget to return to.
    Widget *current = get_focus_current(screen);
    if (!current)
        current = set_focus_next(screen);
    switch_focus(current, menu);
}

void traverse_once(WidgetScreen *screen, Widget *widget, int key, int function_key, MenuCheck menu_check)
{
    // Screen keys come first and do not reach the widget: 12 is ^L, 18 is ^R and 24 is ^X.
    switch (key) {
    case '\t': switch_focus(set_focus_next(screen), widget); return;
    case KEY_BTAB: switch_focus(set_focus_previous(screen), widget); return;
    case 12:
        refresh_widget_screen(screen);
        set_focus(widget);
        return;
    case 18:
        reset_screen(screen);
        set_focus(widget);
        return;
    case 24: exit_screen_cancel(screen); return;
    case KEY_F(10): exit_screen_ok(screen); return;
    default: break;
    }
    if (menu_check && menu_check(key, function_key)) {
        for (int i = 0; i < screen->count; ++i) {
            if (widget_kind(screen->widgets[i]) == WIDGET_MENU) {
                handle_menu(screen, screen->widgets[i], widget);
                return;
            }
        }
        // A menu key on a screen without a menu is dropped, not injected.
        return;
    }
    widget->functions->inject(widget, key);
}

int traverse_widget_screen(WidgetScreen *screen)
{
    if (!set_focus_first(screen))
        return 0;
    refresh_screen_data(screen);
    // A status left from an earlier run would end the loop before its first key.
    screen->exit_status = 0;
    Widget *current;
    while ((current = get_focus_current(screen)) && screen->exit_status == 0) {
        int flag = 0;
        int key = read_key_flagged(current, &flag);
        if (key == -1) {
            if (errno == EINTR)
                continue;
            // The status is still 0 here, so a failed read returns 0 and saves nothing.
            break;
        }
        traverse_once(screen, current, key, flag, is_menu_key);
    }
    if (screen->exit_status == 1) {
        save_screen_data(screen);
        return 1;
    }
    return 0;
}
