// Shows the toolkit's widgets on the terminal; the terminal tests drive it.
// Usage: widget-demo MODE, where MODE is one of the names in the table at the end.

#include "ButtonBox.h"
#include "Dialog.h"
#include "EntryField.h"
#include "FloatSlider.h"
#include "IntScale.h"
#include "Label.h"
#include "Markup.h"
#include "RadioList.h"
#include "SelectionList.h"
#include "TextViewer.h"
#include "Widget.h"
#include "WidgetKeys.h"

#include <string>
#include <vector>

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

// Tells what the widgets hold now, for the bottom line.
typedef std::string (*Describe)();

// Every key goes to the focused widget (a taken click as SPACE, as the
// interface does); when an activation ends the bottom line says how and the
// focus moves on. F10 or the end of input ends the loop.
void run_widgets(WidgetScreen *screen, Describe describe)
{
    refresh_widget_screen(screen);
    std::string ended;
    for (;;) {
        Widget *widget = get_focus_current(screen);
        widget->has_focus = 1;
        status("%s%s", describe().c_str(), ended.c_str());
        widget->functions->focus(widget);
        int key;
        if (!next_key(widget, &key) || key == KEY_F(10))
            return;
        if (key == KEY_MOUSE)
            continue;
        if (key == KEY_CLICKED) {
            widget = get_focus_current(screen);
            key = ' ';
        }
        widget->functions->inject(widget, key);
        if (widget->exit_type == EXIT_NORMAL || widget->exit_type == EXIT_ESCAPE) {
            char text[80];
            const WidgetResult &result = widget->result;
            switch (widget->functions->result_type) {
            case RESULT_INT: snprintf(text, sizeof text, "%d", result.int_value); break;
            case RESULT_FLOAT: snprintf(text, sizeof text, "%.2f", result.float_value); break;
            default: snprintf(text, sizeof text, "%s", result.text ? result.text : "(none)"); break;
            }
            ended = " | widget " + std::to_string(widget->index) + " exit " + std::to_string(widget->exit_type) +
                    " result " + text;
            switch_focus(set_focus_next(screen), widget);
        }
    }
}

FloatSlider *demo_slider_widget = nullptr;
IntScale *demo_scale_widget = nullptr;

std::string describe_values()
{
    char text[80];
    snprintf(text, sizeof text, "slider %.2f scale %d", get_float_slider_value(demo_slider_widget),
             get_int_scale_value(demo_scale_widget));
    return text;
}

// A progress bar as the interface shows it, and a number scale.
int demo_slider()
{
    Frame frame = work_frame("<C><#RT></9> Values <!9><#LT>");
    demo_slider_widget = new_float_slider(frame.screen, CENTER, 5, nullptr, nullptr, ' ' | A_REVERSE | COLOR_PAIR(29),
                                          56, 0, 0, 3, 0.5, 1, 2, 0, 0);
    // A total of 0 before the first update must not ring.
    set_float_slider(demo_slider_widget, 0, 0, 5, 0);
    set_float_slider(demo_slider_widget, 0, 3, 1.5, 0);
    demo_scale_widget = new_int_scale(frame.screen, CENTER, 10, "<C>Number", "</5>Value:", A_BOLD, 3, 42, 0, 99, 1,
                                      10, 1, 0);
    Widget *widgets[] = {demo_slider_widget, demo_scale_widget};
    for (Widget *widget : widgets)
        set_background_markup(widget, "</57>");
    frame.screen->focus_index = 1;
    run_widgets(frame.screen, describe_values);
    close_frame(frame);
    return 0;
}

std::vector<EntryField *> demo_entries;

std::string describe_entries()
{
    std::string text;
    for (size_t i = 0; i < demo_entries.size(); ++i)
        if (demo_entries[i]->has_focus)
            text = "entry " + std::to_string(i) + " '" + get_entry_value(demo_entries[i]) + "'";
    return text.substr(0, 60);
}

// Entries of the display types the interface uses, and a few others.
int demo_entry()
{
    Frame frame = work_frame("<C><#RT></9> Entries <!9><#LT>");
    struct
    {
        const char *label;
        int type;
        int width;
        int min;
        int max;
    } fields[] = {
        {"Text:   ", DISPLAY_MIXED, 40, 0, 4095}, {"Copy:   ", DISPLAY_MIXED, 40, 0, 4095},
        {"Number: ", DISPLAY_INT, 10, 0, 10},     {"Upper:  ", DISPLAY_UMIXED, 10, 3, 10},
        {"Secret: ", DISPLAY_HMIXED, 10, 0, 10},  {"Fixed:  ", DISPLAY_VIEWONLY, 10, 0, 10},
        {"Short:  ", DISPLAY_MIXED, 10, 0, 4},
    };
    demo_entries.clear();
    int row = 3;
    for (const auto &field : fields) {
        EntryField *entry = new_entry_field(frame.screen, 5, row, nullptr, field.label, 0, '.', field.type,
                                            field.width, field.min, field.max, 0, 0);
        set_background_markup(entry, "</57>");
        demo_entries.push_back(entry);
        row += 2;
    }
    set_entry_value(demo_entries[5], "fixed");
    for (EntryField *entry : demo_entries)
        unset_focus(entry);
    frame.screen->focus_index = 1;
    run_widgets(frame.screen, describe_entries);
    close_frame(frame);
    return 0;
}

RadioList *demo_radio_widget = nullptr;
SelectionList *demo_selection_widget = nullptr;

std::string describe_lists()
{
    std::string choices;
    for (int i = 0; i < demo_selection_widget->list.list_size; ++i)
        choices += std::to_string(get_selection_choice(demo_selection_widget, i));
    char text[80];
    snprintf(text, sizeof text, "radio %d selection %s", get_radio_selected_item(demo_radio_widget),
             choices.c_str());
    return text;
}

// A radio list of 20 items in 10 rows and a selection list with a locked item.
int demo_lists()
{
    Frame frame = work_frame("<C><#RT></9> Lists <!9><#LT>");
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("Choice " + std::to_string(i));
    std::vector<const char *> items;
    for (const auto &name : names)
        items.push_back(name.c_str());
    demo_radio_widget = new_radio_list(frame.screen, 4, 3, RIGHT, 12, 30, "<C>Radio", items.data(), 20, '*', 0,
                                       A_REVERSE, 1, 0);
    const char *components[] = {"Server", "Agent", "Locked part", "Tools", "Docs"};
    const char *marks[] = {"[ ] ", "[x] "};
    demo_selection_widget = new_selection_list(frame.screen, 40, 3, parse_position("RIGHT"), 7, 30, "<C>Select",
                                               components, 5, marks, 2, A_REVERSE, 1, 0);
    set_selection_mode(demo_selection_widget, 2, 1);
    set_selection_choice(demo_selection_widget, 2, 1);
    Widget *widgets[] = {demo_radio_widget, demo_selection_widget};
    for (Widget *widget : widgets)
        set_background_markup(widget, "</57>");
    frame.screen->focus_index = 1;
    run_widgets(frame.screen, describe_lists);
    close_frame(frame);
    return 0;
}

// A long text with a link to a missing file, in the interface's viewer screen.
int demo_viewer()
{
    WINDOW *window = newwin(22, 76, LINES / 2 - 11, COLS / 2 - 38);
    wbkgd(window, COLOR_PAIR(57));
    WidgetScreen *screen = new_widget_screen(window);
    const char *buttons[] = {"[ OK ]", "[ Back ]", "[ Quit ]"};
    TextViewer *viewer = new_text_viewer(screen, CENTER, CENTER, 0, 0, buttons, 3, A_REVERSE | COLOR_PAIR(2), 1, 0);
    std::vector<std::string> text;
    for (int i = 0; i < 40; ++i)
        text.push_back("Line " + std::to_string(i) + (i == 20 ? " holds abc here" : ""));
    text[5] = "</B>Bold line 5<!B>";
    text[7] = std::string("Wide line 7 ") + std::string(90, '-') + " end";
    text[12] = "<F=/nonexistent/zem-demo.txt>";
    std::vector<const char *> lines;
    for (const auto &line : text)
        lines.push_back(line.c_str());
    set_text_viewer(viewer, "<C><#RT></9> Viewer <!9><#LT>", lines.data(), 40, A_REVERSE | COLOR_PAIR(2), 1, 0, 1);
    set_background_markup(viewer, "</57>");
    for (int round = 1;; ++round) {
        mouse_grab_widget = viewer;
        int chosen = activate_text_viewer(viewer, nullptr);
        mouse_grab_widget = nullptr;
        if (chosen == -1 && viewer->exit_type == EXIT_EARLY)
            break;
        status("round %d viewer %d top %d", round, chosen, viewer->current_top);
    }
    destroy_screen_widgets(screen);
    destroy_widget_screen(screen);
    delwin(window);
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
    {"slider", demo_slider},
    {"entry", demo_entry},
    {"lists", demo_lists},
    {"viewer", demo_viewer},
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
    // Every press is one click: curses joins presses close in time into double
    // clicks otherwise, and the tests click faster than any hand.
    mouseinterval(0);
    mousemask(BUTTON1_PRESSED, nullptr);
    wbkgd(stdscr, COLOR_PAIR(29));
    wrefresh(stdscr);
    int result = mode->run();
    delwin(status_window);
    end_widget_mode();
    return result;
}
