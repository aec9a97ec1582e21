/*
 * Keeps the books and supplies the shared behaviour for the widget kinds, which plug in through a
 * WidgetFunctions table. Two linked lists record the live widgets and screens, and pointers are
 * checked against the widget list before use in many calls. A screen holds its widgets in an array
 * whose order is the drawing order, and each registered widget stores its own index there. Keys
 * travel from run_activation through the kind's inject function, which can frame its work with
 * begin_injection and continue_injection; the exit type tells the loop when to stop.
 * begin_widget_mode has to run before widgets are made.
 */
#include "Widget.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <sys/ioctl.h>

Widget *mouse_grab_widget = nullptr;
volatile int resize_pending = 0;
volatile int input_stop_pending = 0;

namespace
{
struct WidgetNode
{
    Widget *widget;
    WidgetNode *next;
};

struct ScreenNode
{
    WidgetScreen *screen;
    ScreenNode *next;
};

// The terminal of the widget mode; none before it starts.
int terminal_fd = -1;

WidgetNode *all_widgets = nullptr;
ScreenNode *all_screens = nullptr;

// Kind numbers run from 1 to 29 with 26 left out; 0 is what widget_kind gives for a widget without
// a function table, so it never passes.
bool is_valid_kind_number(int kind)
{
    return kind >= 1 && kind <= 29 && kind != 26;
}
} // namespace

// Allocates size bytes, zeroed, for a kind's larger struct that begins with a Widget, and never
// less than a plain Widget. The result is in the live list but on no screen until register_widget
// is called.
Widget *new_widget(size_t size, const WidgetFunctions *functions)
{
    auto *node = static_cast<WidgetNode *>(malloc(sizeof(WidgetNode)));
    auto *widget = static_cast<Widget *>(calloc(1, std::max(size, sizeof(Widget))));
    if (!node || !widget) {
        free(node);
        free(widget);
        return nullptr;
    }
    widget->functions = functions;
    // An index of -1 marks a widget that is on no screen; unregister_widget relies on it.
    widget->index = -1;
    // The ACS values come from a table that curses fills when the terminal is set up, so they are
    // only meaningful after that.
    widget->ul_char = ACS_ULCORNER;
    widget->ur_char = ACS_URCORNER;
    widget->ll_char = ACS_LLCORNER;
    widget->lr_char = ACS_LRCORNER;
    widget->vt_char = ACS_VLINE;
    widget->hz_char = ACS_HLINE;
    widget->has_focus = 1;
    widget->visible = 1;
    widget->exit_type = EXIT_NEVER_ACTIVATED;
    widget->bound_exit_type = EXIT_NEVER_ACTIVATED;
    node->widget = widget;
    node->next = all_widgets;
    all_widgets = node;
    return widget;
}

void destroy_widget(Widget *widget)
{
    if (!is_valid_widget(widget))
        return;
    // The node is unlinked before the kind's destroy function runs, so is_valid_widget already
    // answers false during the teardown and a nested destroy_widget call returns at once. The kind
    // check used by unregister_widget does not consult the list and still works.
    for (WidgetNode **link = &all_widgets; *link; link = &(*link)->next) {
        if ((*link)->widget == widget) {
            WidgetNode *node = *link;
            *link = node->next;
            free(node);
            break;
        }
    }
    if (widget->functions->destroy)
        widget->functions->destroy(widget);
    free(widget);
}

// Compares the address with the live list before reading anything through it, so a pointer to a
// freed widget is rejected without being dereferenced, unless a new widget now occupies that
// address.
bool is_valid_widget(const Widget *widget)
{
    if (!widget)
        return false;
    for (WidgetNode *node = all_widgets; node; node = node->next)
        if (node->widget == widget)
            return is_valid_kind(widget, widget_kind(widget));
    return false;
}

bool is_valid_kind(const Widget *widget, int kind)
{
    return widget && widget->functions && widget->functions->object_type == kind && is_valid_kind_number(kind);
}

int widget_kind(const Widget *widget)
{
    return widget && widget->functions ? widget->functions->object_type : 0;
}

WidgetScreen *new_widget_screen(WINDOW *window)
{
    // The terminal modes are set when the list of screens is empty, which means for the first
    // screen and again after the last one has been destroyed.
    if (!all_screens) {
        setlocale(LC_ALL, "");
        noecho();
        cbreak();
    }
    auto *node = static_cast<ScreenNode *>(malloc(sizeof(ScreenNode)));
    auto *screen = static_cast<WidgetScreen *>(calloc(1, sizeof(WidgetScreen)));
    auto **widgets = static_cast<Widget **>(calloc(2, sizeof(Widget *)));
    if (!node || !screen || !widgets) {
        free(node);
        free(screen);
        free(widgets);
        return nullptr;
    }
    screen->window = window;
    screen->widgets = widgets;
    screen->capacity = 2;
    node->screen = screen;
    node->next = all_screens;
    all_screens = node;
    return screen;
}

void register_widget(WidgetScreen *screen, int kind, Widget *widget)
{
    if (!screen)
        return;
    // Keeps one slot spare, so the array grows a step early: capacity 2 becomes 8 when the second
    // widget arrives, and 8 becomes 20 at the eighth. If growing fails, the widget is left
    // unregistered and the old array stays in use.
    if (screen->count + 1 >= screen->capacity) {
        int wanted = 2 * screen->capacity + 4;
        auto **grown = static_cast<Widget **>(realloc(screen->widgets, sizeof(Widget *) * wanted));
        if (!grown)
            return;
        screen->widgets = grown;
        screen->capacity = wanted;
    }
    if (is_valid_kind(widget, kind)) {
        widget->index = screen->count;
        widget->screen = screen;
        screen->widgets[screen->count++] = widget;
    }
}

void unregister_widget(int kind, Widget *widget)
{
    if (!is_valid_kind(widget, kind) || widget->index < 0 || !widget->screen)
        return;
    WidgetScreen *screen = widget->screen;
    int removed = widget->index;
    // Cleared first, so that a second call for the same widget returns at the check above.
    widget->index = -1;
    // Closes the gap and renumbers each widget that moved, keeping every stored index equal to the
    // array position.
    for (int i = removed; i + 1 < screen->count; ++i) {
        screen->widgets[i] = screen->widgets[i + 1];
        screen->widgets[i]->index = i;
    }
    // The last widget takes the array with it. A later register_widget starts from capacity 0 and
    // a null array, which realloc treats as a fresh allocation of 4 slots.
    if (screen->count <= 1) {
        free(screen->widgets);
        screen->widgets = nullptr;
        screen->count = 0;
        screen->capacity = 0;
        return;
    }
    --screen->count;
    // If the focused widget went, focus steps back one place and set_focus_next looks on from
    // there. If an earlier one went, the focused widget slid down a slot: with focus 3, removing 1
    // makes it 2.
    if (removed == screen->focus_index) {
        screen->focus_index = removed - 1;
        set_focus_next(screen);
    } else if (removed < screen->focus_index) {
        --screen->focus_index;
    }
}

void swap_widgets(WidgetScreen *screen, int i, int j)
{
    if (!screen || i == j || i < 0 || j < 0 || i >= screen->count || j >= screen->count)
        return;
    std::swap(screen->widgets[i], screen->widgets[j]);
    screen->widgets[i]->index = i;
    screen->widgets[j]->index = j;
    // The focus belongs to the widget and not the slot, so the index follows it to its new place.
    if (screen->focus_index == i)
        screen->focus_index = j;
    else if (screen->focus_index == j)
        screen->focus_index = i;
}

// The last slot is drawn last and so lies on top. This is a swap, not a shift: the widget that was
// last takes the raised one's old slot, and the rest keep their places.
void raise_widget(int kind, Widget *widget)
{
    if (is_valid_kind(widget, kind) && widget->screen)
        swap_widgets(widget->screen, widget->index, widget->screen->count - 1);
}

void lower_widget(int kind, Widget *widget)
{
    if (is_valid_kind(widget, kind) && widget->screen)
        swap_widgets(widget->screen, widget->index, 0);
}

// Works in two passes. The first erases hidden widgets and picks the one to hold the focus, the
// second draws the visible ones, so no erase can wipe out a widget drawn in the same call.
void refresh_widget_screen(WidgetScreen *screen)
{
    if (!screen)
        return;
    refresh_window(screen->window);
    Widget *first_visible = nullptr, *first_focused = nullptr;
    for (int i = 0; i < screen->count; ++i) {
        Widget *widget = screen->widgets[i];
        if (!is_valid_widget(widget))
            continue;
        if (!widget->visible) {
            widget->functions->erase(widget);
            continue;
        }
        if (!first_visible)
            first_visible = widget;
        if (!first_focused && widget->has_focus)
            first_focused = widget;
    }
    // The first visible widget that has the focus keeps it; failing that, the first visible one
    // gets it. The loop below clears the flag on the other live widgets, leaving at most one set.
    // If nothing is visible, marked is null and none has it.
    Widget *marked = first_focused ? first_focused : first_visible;
    for (int i = 0; i < screen->count; ++i) {
        Widget *widget = screen->widgets[i];
        if (!is_valid_widget(widget))
            continue;
        widget->has_focus = widget == marked;
        if (widget->visible)
            widget->functions->draw(widget, widget->box);
    }
}

void draw_widget_screen(WidgetScreen *screen)
{
    refresh_widget_screen(screen);
}

void erase_widget_screen(WidgetScreen *screen)
{
    if (!screen)
        return;
    for (int i = 0; i < screen->count; ++i)
        if (is_valid_widget(screen->widgets[i]))
            screen->widgets[i]->functions->erase(screen->widgets[i]);
    wrefresh(screen->window);
}

void destroy_screen_widgets(WidgetScreen *screen)
{
    if (!screen)
        return;
    int i = 0;
    // The index does not advance after a destroy, because the kind's destroy function is expected
    // to unregister the widget, which moves the next one into slot i and lowers the count. Only
    // entries that are not live widgets are stepped over.
    while (i < screen->count) {
        Widget *widget = screen->widgets[i];
        if (!is_valid_widget(widget)) {
            ++i;
            continue;
        }
        widget->functions->erase(widget);
        destroy_widget(widget);
    }
}

// Frees the screen and its array but not the widgets on it; call destroy_screen_widgets first if
// they are to go too. A screen that is not in the list is left alone.
void destroy_widget_screen(WidgetScreen *screen)
{
    for (ScreenNode **link = &all_screens; *link; link = &(*link)->next) {
        if ((*link)->screen == screen) {
            ScreenNode *node = *link;
            *link = node->next;
            free(node);
            free(screen->widgets);
            free(screen);
            return;
        }
    }
}

WINDOW *begin_widget_mode()
{
    setlocale(LC_ALL, "");
    // In a UTF-8 locale frames are drawn with the Unicode line characters:
    // many terminals ignore the VT100 line-drawing switch there and would show
    // letters. The environment can still ask otherwise.
    if (strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        setenv("NCURSES_NO_UTF8_ACS", "1", 0);
    if (!newterm(nullptr, stdout, stdin))
        return nullptr;
    // Recorded only after newterm succeeds, since follow_terminal_size takes a negative descriptor
    // to mean that there is no terminal to ask.
    terminal_fd = fileno(stdout);
    return stdscr;
}

void end_widget_mode()
{
    echo();
    nocbreak();
    endwin();
    terminal_fd = -1;
}

// True only when curses was actually resized. An unchanged size, or a terminal that reports zero
// rows or columns, gives false and leaves curses as it is.
bool follow_terminal_size()
{
    winsize size{};
    if (terminal_fd < 0 || ioctl(terminal_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return false;
    if (size.ws_row == LINES && size.ws_col == COLS)
        return false;
    return resizeterm(size.ws_row, size.ws_col) == OK;
}

void init_color_pairs()
{
    if (!has_colors())
        return;
    start_color();
    init_color(COLOR_YELLOW, 900, 900, 0);
    const short order[] = {COLOR_WHITE, COLOR_RED,     COLOR_GREEN, COLOR_YELLOW,
                           COLOR_BLUE,  COLOR_MAGENTA, COLOR_CYAN,  COLOR_BLACK};
    // Pairs are numbered row by row from 1, foreground outside and background inside, so a pair is
    // f * n + b + 1. With 8 colours, red on black is 1 * 8 + 7 + 1 = 16. Changing the order above
    // renumbers them.
    int n = std::min(COLORS, 8);
    short pair = 1;
    for (int f = 0; f < n; ++f)
        for (int b = 0; b < n; ++b)
            init_pair(pair++, order[f], order[b]);
}

// Key 0 is not a keystroke but the way to reset the state to EXIT_EARLY, meaning still running. A
// key not listed leaves the kind's exit type unchanged, and the widget's copy is brought level
// with it either way.
void set_exit_type(Widget *widget, ExitType *kind_exit, int key)
{
    switch (key) {
    case 27: *kind_exit = EXIT_ESCAPE; break;
    case '\t':
    case ' ':
    case KEY_ENTER: *kind_exit = EXIT_NORMAL; break;
    case 0: *kind_exit = EXIT_EARLY; break;
    default: break;
    }
    widget->exit_type = *kind_exit;
}

void set_pre_process(Widget *widget, WidgetCallback function, void *data)
{
    widget->pre_process = function;
    widget->pre_process_data = data;
}

void set_post_process(Widget *widget, WidgetCallback function, void *data)
{
    widget->post_process = function;
    widget->post_process_data = data;
}

// Replaces the title and returns the box width to use. A width of 0 or more grows to fit the
// longest line plus the borders: 20 with a 24-cell line and a border of 1 becomes 26. A negative
// width ignores the title's length: -20 gives 21. If the title cannot be split or stored, the
// width comes back unchanged.
int set_title(Widget *widget, const char *markup, int box_width)
{
    clean_title(widget);
    char **lines = split_string(markup, '\n');
    if (!lines)
        return box_width;
    int count = list_length(lines);
    widget->title_cells = static_cast<chtype **>(calloc(count + 1, sizeof(chtype *)));
    widget->title_x = static_cast<int *>(calloc(count + 1, sizeof(int)));
    widget->title_len = static_cast<int *>(calloc(count + 1, sizeof(int)));
    int *alignment = static_cast<int *>(calloc(count + 1, sizeof(int)));
    if (!widget->title_cells || !widget->title_x || !widget->title_len || !alignment) {
        free(alignment);
        free_string_list(lines);
        clean_title(widget);
        return box_width;
    }
    // Set only once the arrays exist, because clean_title uses this count to free the cells.
    widget->title_lines = count;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        widget->title_cells[i] = markup_to_cells(lines[i], &widget->title_len[i], &alignment[i]);
        widest = std::max(widest, widget->title_len[i]);
    }
    if (box_width >= 0)
        box_width = std::max(box_width, widest + 2 * widget->border_size);
    else
        box_width = 1 - box_width;
    // Alignment needs the final width, so it waits until every line has been measured.
    for (int i = 0; i < count; ++i)
        widget->title_x[i] =
            justify_offset(box_width - 2 * widget->border_size, widget->title_len[i], alignment[i]);
    free(alignment);
    free_string_list(lines);
    return box_width;
}

void draw_title(WINDOW *window, Widget *widget)
{
    for (int i = 0; i < widget->title_lines; ++i)
        write_cells(window, widget->border_size + widget->title_x[i], i, widget->title_cells[i], 0, HORIZONTAL,
                    0, widget->title_len[i]);
}

void clean_title(Widget *widget)
{
    free_cells_array(widget->title_cells, widget->title_lines);
    free(widget->title_cells);
    free(widget->title_x);
    free(widget->title_len);
    widget->title_cells = nullptr;
    widget->title_x = nullptr;
    widget->title_len = nullptr;
    widget->title_lines = 0;
}

void set_background_markup(Widget *widget, const char *markup)
{
    chtype *cells = markup_to_cells(markup, nullptr, nullptr);
    if (cells && widget && widget->functions->set_bg_attr)
        widget->functions->set_bg_attr(widget, cells[0]);
    free_cells(cells);
}

void refresh_window(WINDOW *window)
{
    if (!window)
        return;
    // Marks every line as changed; otherwise wrefresh would skip cells that curses believes are
    // still on the screen, though another window has since covered them.
    wtouchln(window, 0, getmaxy(window), 1);
    wrefresh(window);
}

void set_widget_ul_char(Widget *widget, chtype cell) { widget->ul_char = cell; }
void set_widget_ur_char(Widget *widget, chtype cell) { widget->ur_char = cell; }
void set_widget_ll_char(Widget *widget, chtype cell) { widget->ll_char = cell; }
void set_widget_lr_char(Widget *widget, chtype cell) { widget->lr_char = cell; }
void set_widget_vline_char(Widget *widget, chtype cell) { widget->vt_char = cell; }
void set_widget_hline_char(Widget *widget, chtype cell) { widget->hz_char = cell; }
void set_widget_box_attr(Widget *widget, chtype cell) { widget->box_attr = cell; }
void widget_no_data(Widget *) {}

// The border size feeds the layout sums when windows are created, so set the flag before that;
// later changes do not resize existing windows.
void set_widget_box_flag(Widget *widget, int box)
{
    widget->box = box;
    widget->border_size = box ? 1 : 0;
}

// The shadow sits one row down and one column right of the main window. On false, a window that
// was created remains in its output pointer for the caller to delete.
bool create_widget_windows(Widget *widget, WINDOW **window, WINDOW **shadow_window, int shadow, int height,
                           int width, int y, int x, int shadow_extra)
{
    *window = newwin(height, width, y, x);
    if (shadow)
        *shadow_window = newwin(height, width + shadow_extra, y + 1, x + 1);
    if (!*window || (shadow && !*shadow_window))
        return false;
    keypad(*window, TRUE);
    widget->input_window = *window;
    return true;
}

void redraw_screen_of(Widget *widget)
{
    erase_widget_screen(widget->screen);
    refresh_widget_screen(widget->screen);
}

void erase_widget_windows(Widget *widget, WINDOW *const *windows, int count)
{
    if (!is_valid_widget(widget))
        return;
    for (int i = 0; i < count; ++i)
        erase_window(windows[i]);
}

void delete_widget_windows(WINDOW **windows, int count)
{
    // Sub-windows come first in the lists, so they go before their parents.
    for (int i = 0; i < count; ++i) {
        delete_window(windows[i]);
        windows[i] = nullptr;
    }
}

void move_widget_windows(Widget *widget, WINDOW *main, WINDOW *const *windows, int count, int x, int y,
                         int relative, int refresh, int box_width, int box_height)
{
    if (!main || !widget->screen)
        return;
    int first_x = getbegx(main), first_y = getbegy(main);
    if (relative) {
        x += first_x;
        y += first_y;
    }
    // The offset is taken after alignment, because align_position may alter the target. All
    // windows then move by the same amount, which keeps sub-windows and shadow in place relative
    // to the main one: from column 10, a relative x of 3 aims at 13 and shifts each by 3.
    align_position(widget->screen->window, &x, &y, box_width, box_height);
    for (int i = 0; i < count; ++i)
        move_window(windows[i], x - first_x, y - first_y);
    refresh_window(widget->screen->window);
    if (refresh)
        widget->functions->draw(widget, widget->box);
}

// Returns true when the kind should go on and handle the key itself. A pre-process callback that
// returns 0 swallows the key, and so does a binding; a binding ends the activation only if the
// widget's bound exit type has been set, otherwise the state stays EXIT_EARLY and the loop reads
// on.
bool begin_injection(Widget *widget, ExitType *kind_exit, int key)
{
    set_exit_type(widget, kind_exit, 0);
    if (widget->pre_process &&
        widget->pre_process(widget_kind(widget), widget, widget->pre_process_data, key) == 0)
        return false;
    if (check_binding(widget_kind(widget), widget, key)) {
        if (widget->bound_exit_type != EXIT_NEVER_ACTIVATED) {
            *kind_exit = widget->bound_exit_type;
            widget->exit_type = widget->bound_exit_type;
        }
        return false;
    }
    return true;
}

// Closes the handling of a key that did not finish the widget: it resets the state to EXIT_EARLY,
// so calling it after a final exit type was set would keep run_activation looping.
void continue_injection(Widget *widget, ExitType *kind_exit, int key)
{
    if (widget->post_process)
        widget->post_process(widget_kind(widget), widget, widget->post_process_data, key);
    set_exit_type(widget, kind_exit, 0);
}

// kind_exit must point to the exit type that the kind's inject function updates, since a change
// from EXIT_EARLY is what ends either loop. A scripted actions list ends with 0; if it runs out
// before the widget finishes, the result is 0 with EXIT_EARLY.
int run_activation(Widget *widget, ExitType *kind_exit, const int *actions, bool clicks_as_enter)
{
    if (actions) {
        for (; *actions; ++actions) {
            int value = widget->functions->inject(widget, *actions);
            if (*kind_exit != EXIT_EARLY)
                return value;
        }
        set_exit_type(widget, kind_exit, 0);
        return 0;
    }
    for (;;) {
        int flag = 0;
        int key = read_key_flagged(widget, &flag);
        if (key == -1) {
            // A signal interrupting the read is not the end of input, so the read is repeated.
            if (errno == EINTR)
                continue;
            // A terminal that gives no more keys ends the activation without a result.
            set_exit_type(widget, kind_exit, 0);
            return 0;
        }
        // For widgets that treat a click as Enter, the raw mouse event is dropped and only the
        // completed click is passed on, so one click does not act twice.
        if (clicks_as_enter && key == KEY_MOUSE)
            continue;
        if (clicks_as_enter && key == KEY_CLICKED)
            key = KEY_ENTER;
        int value = widget->functions->inject(widget, key);
        if (*kind_exit != EXIT_EARLY)
            return value;
    }
}
