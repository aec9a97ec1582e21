/*
 * Declares the state of the list and the calls that work on it; new_selection_list builds the
 * list, and the other functions take the pointer it returns.
 */
#ifndef ZEM_WIDGET_SELECTION_LIST_H
#define ZEM_WIDGET_SELECTION_LIST_H

// A scrolling list whose items each carry one of several choices, such as "[ ] " and "[x] ".

#include "ScrollList.h"
#include "Widget.h"

struct SelectionList : Widget
{
    ListGeometry list;
    chtype **choice_cells;
    int *choice_len;
    // At least 1; the constructor refuses less.
    int choice_count;
    // Width of the widest choice; item texts begin after it, so they line up.
    int max_choice_len;
    // One choice index per item, from 0 to choice_count - 1.
    int *selections;
    // One per item; nonzero stops Space and Enter from changing that item's choice.
    int *modes;
    // Set when the items outnumber the rows and a scroll window exists.
    int has_scroll_bar;
};

SelectionList *new_selection_list(WidgetScreen *screen, int x, int y, int scroll_side, int height, int width,
                                  const char *title, const char *const *items, int count,
                                  const char *const *choices, int choice_count, chtype highlight, int box,
                                  int shadow);
int activate_selection_list(SelectionList *selection, const int *actions);
void set_selection_list(SelectionList *selection, chtype highlight, const int *choices, int box);
// Success puts the choices and modes back to 0.
int set_selection_items(SelectionList *selection, const char *const *items, int count);
int get_selection_items(SelectionList *selection, char **out);
void set_selection_title(SelectionList *selection, const char *title);
char *get_selection_title(SelectionList *selection);
void set_selection_choice(SelectionList *selection, int item, int choice);
int get_selection_choice(SelectionList *selection, int item);
void set_selection_choices(SelectionList *selection, const int *choices);
int *get_selection_choices(SelectionList *selection);
void set_selection_mode(SelectionList *selection, int item, int mode);
int get_selection_mode(SelectionList *selection, int item);
void set_selection_modes(SelectionList *selection, const int *modes);
int *get_selection_modes(SelectionList *selection);
void set_selection_highlight(SelectionList *selection, chtype highlight);
chtype get_selection_highlight(SelectionList *selection);
void set_selection_box(SelectionList *selection, int box);
int get_selection_box(SelectionList *selection);
void set_selection_current_item(SelectionList *selection, int item);
int get_selection_current_item(SelectionList *selection);

#endif
