#ifndef ZEM_WIDGET_LABEL_H
#define ZEM_WIDGET_LABEL_H

// Lines of markup text; takes no focus.

#include "Widget.h"

struct Label : Widget
{
    WINDOW *parent;
    WINDOW *window;
    WINDOW *shadow_window;
    chtype **line_cells;
    int *line_len;
    int *line_x;
    int line_count;
    int box_width;
    int box_height;
    int x;
    int y;
    int shadow;
};

Label *new_label(WidgetScreen *screen, int x, int y, const char *const *lines, int count, int box, int shadow);
void activate_label(Label *label, const int *ignored);
void set_label(Label *label, const char *const *lines, int count, int box);
void set_label_message(Label *label, const char *const *lines, int count);
chtype **get_label_message(Label *label, int *count);
void set_label_box(Label *label, int box);
int get_label_box(Label *label);
// With key 0 the next key read; otherwise reads until that key comes.
int wait_label(Label *label, int key);

#endif
