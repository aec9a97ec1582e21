// Shows the toolkit's widgets on the terminal; the terminal tests drive it.
// Usage: widget-demo MODE, where MODE is one of the names in the table at the end.

#include "ButtonBox.h"
#include "Dialog.h"
#include "Label.h"
#include "Markup.h"
#include "Widget.h"
#include "WidgetKeys.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
const chtype HIGHLIGHT = A_REVERSE | COLOR_PAIR(2);

WINDOW *status_window = nullptr;
char last_event[160] = "";
int focus_shown = -1;

void show_status()
{
    if (!status_window || getbegy(status_window) != LINES - 1 || getmaxx(status_window) != COLS) {
        // The terminal has been resized: keep the line at the bottom.
        if (status_window)
            delwin(status_window);
        status_window = newwin(1, COLS, LINES - 1, 0);
    }
    werase(status_window);
    if (focus_shown >= 0)
        wprintw(status_window, "focus %d | ", focus_shown);
    waddstr(status_window, last_event);
    wrefresh(status_window);
}

// The bottom line tells the tests what the widgets returned.
void status(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(last_event, sizeof last_event, format, args);
    va_end(args);
    show_status();
}

void show_focus(int index)
{
    focus_shown = index;
    show_status();
}

// Reads one key, waiting again after an interrupted read; false at the end of input.
bool next_key(Widget *widget, int *key)
{
    do
        *key = read_key(widget);
    while (*key == -1 && errno == EINTR);
    return *key != -1;
}

struct Frame
{
    WINDOW *window;
    WidgetScreen *screen;
};

// The 22 by 76 window of the full-screen interface, on the main screen.
Frame work_frame(const char *title)
{
    WINDOW *window = newwin(22, 76, LINES / 2 - 11, COLS / 2 - 38);
    wbkgd(window, COLOR_PAIR(57));
    box(window, ACS_VLINE, ACS_HLINE);
    wrefresh(window);
    WidgetScreen *screen = new_widget_screen(window);
    const char *lines[] = {title};
    Label *label = new_label(screen, CENTER, getbegy(window), lines, 1, 0, 0);
    set_background_markup(label, "</57>");
    return {window, screen};
}

void close_frame(Frame frame)
{
    destroy_screen_widgets(frame.screen);
    destroy_widget_screen(frame.screen);
    delwin(frame.window);
}

constexpr int END_OF_INPUT = -3;

// The key loop of the full-screen interface: returns when a button row or a
// dialog ends normally (the widget's index times 100 plus its result), -1
// after a resize, -2 after ESC.
int run_screen(WidgetScreen *screen)
{
    refresh_widget_screen(screen);
    for (;;) {
        Widget *widget = get_focus_current(screen);
        show_focus(screen->focus_index);
        widget->has_focus = 1;
        widget->functions->focus(widget);
        int key;
        if (!next_key(widget, &key))
            return END_OF_INPUT;
        if (key == KEY_RESIZE)
            return -1;
        if (key == KEY_MOUSE)
            continue;
        if (key == KEY_CLICKED) {
            widget = get_focus_current(screen);
            key = ' ';
        }
        if (key == '\t') {
            switch_focus(set_focus_next(screen), widget);
            continue;
        }
        if (key == KEY_BTAB) {
            switch_focus(set_focus_previous(screen), widget);
            continue;
        }
        widget->functions->inject(widget, key);
        if (widget->exit_type == EXIT_NORMAL &&
            (is_valid_kind(widget, WIDGET_BUTTON_BOX) || is_valid_kind(widget, WIDGET_DIALOG)))
            return widget->index * 100 + widget->result.int_value;
        if (widget->exit_type == EXIT_ESCAPE)
            return -2;
    }
}

const char *const YES_NO[] = {"[ Yes ]", "[ No ]"};

// A question in the middle of the screen, over a button row it must shield from clicks.
int demo_dialog()
{
    Frame frame = work_frame("<C><#RT></9> Dialog <!9><#LT>");
    const char *beneath[] = {"[ Beneath ]"};
    ButtonBox *row = new_button_box(frame.screen, LEFT, BOTTOM, 1, 76, nullptr, 1, 1, beneath, 1, HIGHLIGHT, 1, 0);
    set_background_markup(row, "</57>");
    refresh_widget_screen(frame.screen);
    const char *message[] = {"<C>Do you want to continue?", "<C>Choose one."};
    Dialog *dialog = new_dialog(frame.screen, CENTER, CENTER, "<C><#RT></33> Info <!33><#LT>", message, 2, YES_NO, 2,
                                HIGHLIGHT, 1, 1, 0);
    set_background_markup(dialog, "</57>");
    for (int round = 1;; ++round) {
        mouse_grab_widget = dialog;
        int chosen = activate_dialog(dialog, nullptr);
        mouse_grab_widget = nullptr;
        if (dialog->exit_type == EXIT_EARLY)
            break;
        status("round %d result %d", round, chosen);
    }
    close_frame(frame);
    return 0;
}

// A label, two button rows and a dialog driven by the interface's key loop.
int demo_screen()
{
    Frame frame = work_frame("<C><#RT></9> Mixed <!9><#LT>");
    const char *top[] = {"[ Alpha ]", "[ Beta ]"};
    ButtonBox *upper = new_button_box(frame.screen, 4, 4, 1, 40, nullptr, 1, 2, top, 2, HIGHLIGHT, 0, 0);
    const char *message[] = {"Inline question"};
    Dialog *dialog = new_dialog(frame.screen, CENTER, 8, nullptr, message, 1, YES_NO, 2, HIGHLIGHT, 0, 1, 0);
    const char *bottom[] = {"[ Quit ]", "[ Next ]", "[ Configure ]"};
    ButtonBox *lower = new_button_box(frame.screen, LEFT, 75, 1, 76, nullptr, 1, 3, bottom, 3, HIGHLIGHT, 1, 0);
    Widget *widgets[] = {upper, dialog, lower};
    for (Widget *widget : widgets)
        set_background_markup(widget, "</57>");
    frame.screen->focus_index = 1;
    for (int round = 1;; ++round) {
        int chosen = run_screen(frame.screen);
        if (chosen == END_OF_INPUT)
            break;
        if (chosen == -1) {
            status("round %d resized", round);
            refresh_widget_screen(frame.screen);
            continue;
        }
        status("round %d chosen %d", round, chosen);
        if (chosen == 3 * 100 + 0)
            break;
    }
    close_frame(frame);
    return 0;
}

// Every key as the key reader returns it, to check the mappings.
int demo_keys()
{
    Frame frame = work_frame("<C><#RT></9> Keys <!9><#LT>");
    const char *lines[] = {"Press keys; q ends."};
    Label *label = new_label(frame.screen, CENTER, CENTER, lines, 1, 1, 0);
    set_background_markup(label, "</57>");
    refresh_widget_screen(frame.screen);
    status("ready");
    int key;
    for (int count = 1; next_key(label, &key) && key != 'q'; ++count)
        status("#%d key %d", count, key);
    close_frame(frame);
    return 0;
}

struct Mode
{
    const char *name;
    int (*run)();
};

const Mode MODES[] = {
    {"dialog", demo_dialog},
    {"screen", demo_screen},
    {"keys", demo_keys},
};
} // namespace

int main(int argc, char **argv)
{
    const Mode *mode = nullptr;
    for (const Mode &candidate : MODES)
        if (argc == 2 && strcmp(argv[1], candidate.name) == 0)
            mode = &candidate;
    if (!mode) {
        fprintf(stderr, "usage: %s MODE\n", argv[0]);
        return 2;
    }
    if (!begin_widget_mode()) {
        fprintf(stderr, "cannot start the terminal\n");
        return 1;
    }
    init_color_pairs();
    set_escdelay(100);
    mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED, nullptr);
    wbkgd(stdscr, COLOR_PAIR(29));
    wrefresh(stdscr);
    int result = mode->run();
    delwin(status_window);
    end_widget_mode();
    return result;
}
