/*
 * Declares the radio list widget, its state and the calls that create, run and change it. A list
 * comes from new_radio_list, which gives null on failure, and is then run by activate_radio_list,
 * which returns the chosen index or -1.
 */
#ifndef ZEM_WIDGET_RADIO_LIST_H
#define ZEM_WIDGET_RADIO_LIST_H

// A scrolling list of which one item is the chosen one, marked "(*)".

#include "ScrollList.h"
#include "Widget.h"

// The cursor lives in list.current_item and the choice in selected_item, so the two can differ
// until Space or Enter brings them together.
struct RadioList : Widget
{
    ListGeometry list;
    chtype choice_char;
    chtype left_box_char;
    chtype right_box_char;
    // An index into the items, or -1 when set_radio_current_item finds the list empty.
    int selected_item;
    // Length in cells of the longest item, without its mark; the sideways scroll limit is derived
    // from it.
    int widest_item;
    int default_item;
    int has_scroll_bar;
};

RadioList *new_radio_list(WidgetScreen *screen, int x, int y, int scroll_side, int height, int width,
                          const char *title, const char *const *items, int count, chtype choice_char,
                          int default_item, chtype highlight, int box, int shadow);
int activate_radio_list(RadioList *radio, const int *actions);
void set_radio_list(RadioList *radio, chtype highlight, chtype choice_char, int box);
int set_radio_items(RadioList *radio, const char *const *items, int count);
int get_radio_items(RadioList *radio, char **out);
void set_radio_highlight(RadioList *radio, chtype highlight);
chtype get_radio_highlight(RadioList *radio);
void set_radio_choice_char(RadioList *radio, chtype choice);
chtype get_radio_choice_char(RadioList *radio);
void set_radio_left_box_char(RadioList *radio, chtype cell);
chtype get_radio_left_box_char(RadioList *radio);
void set_radio_right_box_char(RadioList *radio, chtype cell);
chtype get_radio_right_box_char(RadioList *radio);
void set_radio_box(RadioList *radio, int box);
int get_radio_box(RadioList *radio);
// Moves the cursor (scrolling as needed) and selects the item.
void set_radio_current_item(RadioList *radio, int item);
int get_radio_current_item(RadioList *radio);
void set_radio_selected_item(RadioList *radio, int item);
int get_radio_selected_item(RadioList *radio);
// Moves the cursor only, as the focus traversal does.
void set_radio_cursor(RadioList *radio, int item);

#endif
