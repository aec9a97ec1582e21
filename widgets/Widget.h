#ifndef ZEM_WIDGET_H
#define ZEM_WIDGET_H

// The records every widget kind shares: the header at the start of each
// widget, the per-kind table of operations, and the screen that groups the
// widgets of one curses window.

#include "WidgetCurses.h"

enum WidgetKind {
    WIDGET_BUTTON_BOX = 3,
    WIDGET_DIALOG = 5,
    WIDGET_ENTRY_FIELD = 7,
    WIDGET_FLOAT_SLIDER = 10,
    WIDGET_LABEL = 14,
    WIDGET_MENU = 18,
    WIDGET_RADIO_LIST = 19,
    WIDGET_INT_SCALE = 20,
    WIDGET_SELECTION_LIST = 22,
    WIDGET_TEXT_VIEWER = 29,
};

enum ResultType { RESULT_NONE = 0, RESULT_TEXT = 1, RESULT_INT = 2, RESULT_FLOAT = 3 };

enum ExitType { EXIT_EARLY = 0, EXIT_ESCAPE = 1, EXIT_NORMAL = 2, EXIT_NEVER_ACTIVATED = 3 };

struct Widget;
struct WidgetScreen;

// Pre-, post-process and binding functions: (kind, widget, data, key) -> int.
typedef int (*WidgetCallback)(int kind, Widget *widget, void *data, int key);

struct WidgetFunctions
{
    int object_type;
    int result_type;
    void (*draw)(Widget *widget, int box);
    int (*handle_mouse)(Widget *widget, int x, int y, mmask_t state);
    void (*erase)(Widget *widget);
    void (*move)(Widget *widget, int x, int y, int relative, int refresh);
    int (*inject)(Widget *widget, int key);
    void (*focus)(Widget *widget);
    void (*unfocus)(Widget *widget);
    void (*save_data)(Widget *widget);
    void (*refresh_data)(Widget *widget);
    void (*destroy)(Widget *widget);
    void (*set_ul_char)(Widget *widget, chtype cell);
    void (*set_ur_char)(Widget *widget, chtype cell);
    void (*set_ll_char)(Widget *widget, chtype cell);
    void (*set_lr_char)(Widget *widget, chtype cell);
    void (*set_vline_char)(Widget *widget, chtype cell);
    void (*set_hline_char)(Widget *widget, chtype cell);
    void (*set_box_attr)(Widget *widget, chtype cell);
    void (*set_bg_attr)(Widget *widget, chtype cell);
};

struct KeyBinding
{
    WidgetCallback function;
    void *data;
    int reserved;
};

union WidgetResult {
    int int_value;
    char *text;
    double float_value;
};

struct Widget
{
    int index;
    WidgetScreen *screen;
    const WidgetFunctions *functions;
    int box;
    int border_size;
    int accepts_focus;
    int has_focus;
    int visible;
    WINDOW *input_window;
    void *data;
    WidgetResult result;
    int binding_count;
    KeyBinding *bindings;
    chtype **title_cells;
    int *title_x;
    int *title_len;
    int title_lines;
    chtype ul_char, ur_char, ll_char, lr_char, vt_char, hz_char;
    chtype box_attr;
    ExitType exit_type;
    ExitType bound_exit_type;
    WidgetCallback pre_process;
    void *pre_process_data;
    WidgetCallback post_process;
    void *post_process_data;
};

struct WidgetScreen
{
    WINDOW *window;
    Widget **widgets;
    int count;
    int capacity;
    int exit_status;
    int focus_index;
};

// Set by the full-screen interface around one dialog or viewer activation:
// every click then goes to this widget only.
extern Widget *mouse_grab_widget;
// Set by a resize signal handler; an interrupted key read then adopts the new size.
extern volatile int resize_pending;
// Set by the handler of a signal that stops the program; an interrupted key
// read then ends the input, so that no loop waits for a key again.
extern volatile int input_stop_pending;

Widget *new_widget(size_t size, const WidgetFunctions *functions);
void destroy_widget(Widget *widget);
bool is_valid_widget(const Widget *widget);
bool is_valid_kind(const Widget *widget, int kind);
// The kind number of a widget's table, 0 for null.
int widget_kind(const Widget *widget);

WidgetScreen *new_widget_screen(WINDOW *window);
void register_widget(WidgetScreen *screen, int kind, Widget *widget);
void unregister_widget(int kind, Widget *widget);
void swap_widgets(WidgetScreen *screen, int i, int j);
void raise_widget(int kind, Widget *widget);
void lower_widget(int kind, Widget *widget);
void refresh_widget_screen(WidgetScreen *screen);
void draw_widget_screen(WidgetScreen *screen);
void erase_widget_screen(WidgetScreen *screen);
void destroy_screen_widgets(WidgetScreen *screen);
void destroy_widget_screen(WidgetScreen *screen);

// Starts curses on the terminal with the user's locale set first, so that
// frames are drawn with the terminal's line characters; null on failure.
WINDOW *begin_widget_mode();
void end_widget_mode();
// The size the terminal has now, taken by curses when it differs from LINES
// and COLS: for a resize while no key was read. True when the size changed.
bool follow_terminal_size();
void init_color_pairs();

void set_exit_type(Widget *widget, ExitType *kind_exit, int key);
void set_pre_process(Widget *widget, WidgetCallback function, void *data);
void set_post_process(Widget *widget, WidgetCallback function, void *data);

int set_title(Widget *widget, const char *markup, int box_width);
void draw_title(WINDOW *window, Widget *widget);
void clean_title(Widget *widget);
void set_background_markup(Widget *widget, const char *markup);
void refresh_window(WINDOW *window);

// Shared frame slots of every kind's table.
void set_widget_ul_char(Widget *widget, chtype cell);
void set_widget_ur_char(Widget *widget, chtype cell);
void set_widget_ll_char(Widget *widget, chtype cell);
void set_widget_lr_char(Widget *widget, chtype cell);
void set_widget_vline_char(Widget *widget, chtype cell);
void set_widget_hline_char(Widget *widget, chtype cell);
void set_widget_box_attr(Widget *widget, chtype cell);
void widget_no_data(Widget *widget);
void set_widget_box_flag(Widget *widget, int box);

// Helpers the kinds share for their common slots.
// Creates a widget's window (keys read from it) and, when asked, its shadow one
// row lower and one column further right, shadow_extra columns wider.
bool create_widget_windows(Widget *widget, WINDOW **window, WINDOW **shadow_window, int shadow, int height,
                           int width, int y, int x, int shadow_extra);
// ^L: the widget's whole screen is erased and drawn again.
void redraw_screen_of(Widget *widget);
void erase_widget_windows(Widget *widget, WINDOW *const *windows, int count);
void delete_widget_windows(WINDOW **windows, int count);
void move_widget_windows(Widget *widget, WINDOW *main, WINDOW *const *windows, int count, int x, int y,
                         int relative, int refresh, int box_width, int box_height);
// The start of every injection: resets the exit type and runs the pre-process
// function and the key bindings. False when the key has been dealt with.
bool begin_injection(Widget *widget, ExitType *kind_exit, int key);
// The end of an injection that did not finish the activation.
void continue_injection(Widget *widget, ExitType *kind_exit, int key);
// The activation loop: keys are read (or taken from the 0-ended action list)
// and injected until the exit type is no longer EXIT_EARLY. Returns the last
// inject's value; a failed read or an exhausted list leaves EXIT_EARLY and 0.
// The dialog kinds skip KEY_MOUSE and take a click as ENTER.
int run_activation(Widget *widget, ExitType *kind_exit, const int *actions, bool clicks_as_enter);

#endif
