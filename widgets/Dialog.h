/*
 * Holds the state of a message box with buttons and declares its interface. A dialog comes from
 * new_dialog, which may return null, and activate_dialog then runs it and returns the index of the
 * chosen button.
 */
#ifndef ZEM_WIDGET_DIALOG_H
#define ZEM_WIDGET_DIALOG_H

// A framed message of several lines over a row of buttons.

#include "Widget.h"

struct Dialog : Widget
{
    WINDOW *parent;
    WINDOW *window;
    WINDOW *shadow_window;
    chtype **message_cells;
    int *message_len;
    // Counted from inside the border, while button_x counts from the left edge of the window and
    // can be compared with a mouse column directly.
    int *message_x;
    int message_rows;
    chtype **button_cells;
    int *button_len;
    int *button_x;
    int button_count;
    int current_button;
    int box_width;
    int box_height;
    ExitType exit;
    int separator;
    int shadow;
    chtype highlight;
};

Dialog *new_dialog(WidgetScreen *screen, int x, int y, const char *title, const char *const *message, int rows,
                   const char *const *buttons, int button_count, chtype highlight, int separator, int box,
                   int shadow);
int activate_dialog(Dialog *dialog, const int *actions);
void set_dialog(Dialog *dialog, chtype highlight, int separator, int box);
void set_dialog_highlight(Dialog *dialog, chtype highlight);
chtype get_dialog_highlight(Dialog *dialog);
void set_dialog_separator(Dialog *dialog, int separator);
int get_dialog_separator(Dialog *dialog);
void set_dialog_box(Dialog *dialog, int box);
int get_dialog_box(Dialog *dialog);

#endif
