#ifndef ZEM_WIDGET_SCROLL_LIST_H
#define ZEM_WIDGET_SCROLL_LIST_H

// What the radio list and the selection list share: the items, the scrolling
// view over them, the scroll bar and the movement keys.

#include "Widget.h"

struct ListGeometry
{
    int list_size;
    int last_item;
    int view_size;
    int max_top;
    int current_top;
    int current_item;
    int current_high;
    int left_char;
    int max_left_char;
    int scroll_side;
    WINDOW *scroll_window;
    float step;
    int toggle_size;
    int toggle_pos;
    chtype **item_cells;
    int *item_len;
    int *item_x;
    int box_width;
    int box_height;
    int shadow;
    ExitType exit;
    chtype highlight;
    WINDOW *parent;
    WINDOW *window;
    WINDOW *shadow_window;
};

// The rows that show items.
int list_frame_rows(Widget *widget, ListGeometry *list);
void compute_list_geometry(Widget *widget, ListGeometry *list, int count);
// Moves the cursor to item n, scrolling as needed.
void set_list_cursor(ListGeometry *list, int n);
// The keys that move the cursor or the view; false for any other key.
bool move_list_cursor(ListGeometry *list, int key);
// Draws the scroll bar with its thumb of thumb cells.
void draw_list_scroll_bar(ListGeometry *list, chtype thumb);
void bind_list_synonyms(int kind, Widget *widget);
void erase_list(Widget *widget, ListGeometry *list);
void move_list(Widget *widget, ListGeometry *list, int x, int y, int relative, int refresh);
void destroy_list(Widget *widget, ListGeometry *list);
// Blanks the rows the list shows now.
void blank_list_rows(Widget *widget, ListGeometry *list);

#endif
