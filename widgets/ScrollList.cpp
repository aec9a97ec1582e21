/*
 * Keeps the cursor, the visible part and the scroll bar of a list widget in step.
 * compute_list_geometry must run first, once the box size and item count are known, because cursor
 * moves and the bar rely on the limits it stores. Cursor changes keep current_item equal to
 * current_top plus current_high, and the caller draws afterwards. The remaining functions apply
 * erasing, moving and clean-up to the list's windows together.
 */
#include "ScrollList.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int list_frame_rows(Widget *widget, ListGeometry *list)
{
    return std::max(0, list->box_height - 2 * widget->border_size);
}

// With 10 rows and 40 items, view_size is 10, max_top 30, step 0.25 and the thumb one row. With 4
// items in those rows, max_top is 0, step 2.5 and the thumb three rows.
void compute_list_geometry(Widget *widget, ListGeometry *list, int count)
{
    int rows = list_frame_rows(widget, list);
    list->list_size = std::max(0, count);
    list->last_item = list->list_size - 1;
    list->view_size = std::min(rows, list->list_size);
    list->max_top = list->list_size - list->view_size;
    // An empty list would make the step a division by zero, so it gets fixed values; its last_item
    // is -1.
    if (list->list_size == 0 || rows == 0) {
        list->step = 1.0f;
        list->toggle_size = 1;
    } else {
        list->step = static_cast<float>(rows) / list->list_size;
        list->toggle_size = list->list_size > rows ? 1 : ceil_int(list->step);
    }
}

void set_list_cursor(ListGeometry *list, int n)
{
    if (n <= 0 || list->list_size == 0) {
        list->current_top = list->current_item = list->current_high = 0;
    } else if (n > list->last_item) {
        list->current_top = list->max_top;
        list->current_item = list->last_item;
        list->current_high = list->view_size - 1;
    } else if (n >= list->current_top && n < list->current_top + list->view_size) {
        list->current_item = n;
        list->current_high = n - list->current_top;
    } else {
        // Never leave more rows empty below the last item than the view needs.
        list->current_top = std::min(n, list->max_top);
        list->current_item = n;
        list->current_high = n - list->current_top;
    }
}

// Returns true for a key it knows, even if the key can do nothing and just rings the bell; false
// leaves the key to the caller.
bool move_list_cursor(ListGeometry *list, int key)
{
    bool empty = list->list_size == 0;
    // A page is one row less than the view, so one row of the old page stays visible.
    int page = list->view_size - 1;
    switch (key) {
    case KEY_DOWN:
        if (empty || list->current_item >= list->last_item)
            ring_bell();
        else if (list->current_high < list->view_size - 1) {
            ++list->current_item;
            ++list->current_high;
        } else if (list->current_top < list->max_top) {
            // The cursor is on the bottom row, so the view moves instead: top and item rise
            // together and current_high stays the same.
            ++list->current_top;
            ++list->current_item;
        } else
            ring_bell();
        return true;
    case KEY_UP:
        if (empty || list->current_item <= 0)
            ring_bell();
        else if (list->current_high > 0) {
            --list->current_item;
            --list->current_high;
        } else if (list->current_top > 0) {
            --list->current_top;
            --list->current_item;
        } else
            ring_bell();
        return true;
    case KEY_LEFT:
    case KEY_RIGHT: {
        int wanted = list->left_char + (key == KEY_LEFT ? -1 : 1);
        if (empty || wanted < 0 || wanted > list->max_left_char)
            ring_bell();
        else
            list->left_char = wanted;
        return true;
    }
    case '|': list->left_char = 0; return true;
    case '$': list->left_char = list->max_left_char; return true;
    case KEY_HOME: set_list_cursor(list, 0); return true;
    case KEY_END:
        if (!empty)
            set_list_cursor(list, list->last_item);
        return true;
    case KEY_PPAGE:
        if (empty || list->current_top == 0)
            ring_bell();
        else if (list->current_top < page)
            set_list_cursor(list, 0);
        else {
            // Both drop by the same amount, so the cursor keeps its row: in a view of 10, top 12
            // and item 15 become 3 and 6.
            list->current_top -= page;
            list->current_item -= page;
        }
        return true;
    case KEY_NPAGE:
        if (empty || list->current_top >= list->max_top) {
            // A full page that would pass max_top goes to the last item instead: with max_top 30
            // and a page of 9, that happens from top 22 on.
            ring_bell();
        } else if (list->current_top + page > list->max_top) {
            set_list_cursor(list, list->last_item);
        } else {
            list->current_top += page;
            list->current_item = std::min(list->current_item + page, list->last_item);
            list->current_high = list->current_item - list->current_top;
        }
        return true;
    default: return false;
    }
}

void draw_list_scroll_bar(ListGeometry *list, chtype thumb)
{
    WINDOW *bar = list->scroll_window;
    if (!bar)
        return;
    int rows = getmaxy(bar);
    // The thumb follows the current item, not the top row. With 10 rows and 40 items, item 39
    // gives 9.75 and so row 9, the last one.
    list->toggle_pos = std::min(floor_int(list->step * list->current_item), rows - 1);
    for (int row = 0; row < rows; ++row)
        mvwaddch(bar, row, 0, ACS_CKBOARD);
    for (int i = 0; i < list->toggle_size && list->toggle_pos + i < rows; ++i)
        mvwaddch(bar, std::max(0, list->toggle_pos) + i, 0, thumb);
    wrefresh(bar);
}

void bind_list_synonyms(int kind, Widget *widget)
{
    const int synonyms[][2] = {{2, KEY_PPAGE}, {6, KEY_NPAGE}, {'g', KEY_HOME}, {'1', KEY_HOME},
                               {'G', KEY_END}, {'<', KEY_HOME}, {'>', KEY_END}};
    for (const auto &synonym : synonyms)
        bind_synonym(kind, widget, synonym[0], synonym[1]);
}

void erase_list(Widget *widget, ListGeometry *list)
{
    WINDOW *windows[] = {list->scroll_window, list->window, list->shadow_window};
    erase_widget_windows(widget, windows, 3);
}

void move_list(Widget *widget, ListGeometry *list, int x, int y, int relative, int refresh)
{
    WINDOW *windows[] = {list->window, list->scroll_window, list->shadow_window};
    move_widget_windows(widget, list->window, windows, 3, x, y, relative, refresh, list->box_width,
                        list->box_height);
}

void destroy_list(Widget *widget, ListGeometry *list)
{
    clean_title(widget);
    // list_size must still be the count the arrays were made with. The strings go first, then the
    // array that holds them.
    free_cells_array(list->item_cells, list->list_size);
    free(list->item_cells);
    free(list->item_len);
    free(list->item_x);
    list->item_cells = nullptr;
    list->item_len = list->item_x = nullptr;
    // The scroll bar is a subwindow of the list window, and curses wants subwindows deleted before
    // their parent, so it is listed ahead of it.
    WINDOW *windows[] = {list->scroll_window, list->shadow_window, list->window};
    delete_widget_windows(windows, 3);
    list->scroll_window = list->shadow_window = list->window = nullptr;
    clean_bindings(widget_kind(widget), widget);
    unregister_widget(widget_kind(widget), widget);
}

void blank_list_rows(Widget *widget, ListGeometry *list)
{
    // This uses the stored view_size, so call it before the geometry is computed for a new set of
    // items.
    for (int i = 0; i < list->view_size; ++i)
        blank_line(list->window, widget->border_size, widget->border_size + i, HORIZONTAL, 0,
                   list->box_width - 2 * widget->border_size);
}
