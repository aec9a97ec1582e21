#ifndef ZEM_WIDGET_KEYS_H
#define ZEM_WIDGET_KEYS_H

// Key bindings, the key reader, mouse dispatch and the focus of a screen.

#include "Widget.h"

// The toolkit's own code for a click a widget has taken; no key read from the
// terminal is ever returned with this code.
constexpr int KEY_CLICKED = 555;

// Never called: a key bound to it is read as the key code in its data.
int key_synonym(int kind, Widget *widget, void *data, int key);

void bind_key(int kind, Widget *widget, int key, WidgetCallback function, void *data);
// Binds key to read as the key code synonym.
void bind_synonym(int kind, Widget *widget, int key, int synonym);
void unbind_key(int kind, Widget *widget, int key);
void clean_bindings(int kind, Widget *widget);
int check_binding(int kind, Widget *widget, int key);
bool is_key_bound(int kind, Widget *widget, int key);

// One key for the widget; -1 when the read failed.
int read_key(Widget *widget);
// True when the last read_key waited for a key and found no more input (end
// of file, a hung-up terminal): reading again would fail again at once.
bool input_ended();
int read_key_flagged(Widget *widget, int *function_key);
int dispatch_mouse_event(Widget *widget, int row, int column, mmask_t state);

int get_focus_index(WidgetScreen *screen);
void set_focus_index(WidgetScreen *screen, int index);
Widget *get_focus_current(WidgetScreen *screen);
void unset_focus(Widget *widget);
void set_focus(Widget *widget);
Widget *switch_focus(Widget *new_widget, Widget *old_widget);
Widget *set_focus_next(WidgetScreen *screen);
Widget *set_focus_previous(WidgetScreen *screen);
Widget *set_focus_current(WidgetScreen *screen, Widget *widget);
Widget *set_focus_first(WidgetScreen *screen);
Widget *set_focus_last(WidgetScreen *screen);

void exit_screen_ok(WidgetScreen *screen);
void exit_screen_cancel(WidgetScreen *screen);
void save_screen_data(WidgetScreen *screen);
void refresh_screen_data(WidgetScreen *screen);
void reset_screen(WidgetScreen *screen);
void exit_ok_widget(Widget *widget);
void exit_cancel_widget(Widget *widget);
void reset_widget_screen(Widget *widget);

typedef bool (*MenuCheck)(int key, int function_key);
bool is_menu_key(int key, int function_key);
void handle_menu(WidgetScreen *screen, Widget *menu, Widget *widget);
void traverse_once(WidgetScreen *screen, Widget *widget, int key, int function_key, MenuCheck menu_check);
int traverse_widget_screen(WidgetScreen *screen);

#endif
