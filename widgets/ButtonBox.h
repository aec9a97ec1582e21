/*
 * Describes a widget that holds a grid of labelled buttons and declares the calls to create, run
 * and adjust it. ButtonBox extends Widget, so a pointer to it can go wherever a Widget pointer is
 * expected.
 */
#ifndef ZEM_WIDGET_BUTTON_BOX_H
#define ZEM_WIDGET_BUTTON_BOX_H

// A grid of push buttons, numbered column by column.

#include "Widget.h"

struct ButtonBox : Widget
{
    WINDOW *parent;
    WINDOW *window;
    WINDOW *shadow_window;
    // A label is a run of chtype cells, which carry attributes along with the character; label_len
    // keeps the lengths beside them.
    chtype **labels;
    int *label_len;
    int *column_width;
    int button_count;
    int current_button;
    int rows;
    int columns;
    int column_gap;
    int row_gap;
    int box_width;
    int box_height;
    chtype button_attr;
    ExitType exit;
    int shadow;
    chtype highlight;
};

ButtonBox *new_button_box(WidgetScreen *screen, int x, int y, int height, int width, const char *title, int rows,
                          int columns, const char *const *buttons, int button_count, chtype highlight, int box,
                          int shadow);
int activate_button_box(ButtonBox *box, const int *actions);
void set_button_box(ButtonBox *box, chtype highlight, int box_flag);
void set_button_box_highlight(ButtonBox *box, chtype highlight);
chtype get_button_box_highlight(ButtonBox *box);
void set_button_box_box(ButtonBox *box, int box_flag);
int get_button_box_box(ButtonBox *box);
void set_button_box_current(ButtonBox *box, int button);
int get_button_box_current(ButtonBox *box);
int get_button_box_count(ButtonBox *box);

#endif
