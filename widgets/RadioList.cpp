/*
 * Runs a list widget in which the cursor and the chosen item are kept apart: the arrows move the
 * cursor, Space or Enter chooses, and Tab ends with the chosen index as the result. The drawing,
 * key, mouse and focus handlers sit in a table of slots handed to new_widget, and they pass cursor
 * movement and window work on to the ListGeometry helpers. Items enter through one conversion
 * step, used at creation and again when the list is replaced, which sets the sizes that drawing
 * and scrolling depend on. The highlight and mark setters just store a value, which shows at the
 * next draw.
 */
#include "RadioList.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cstdlib>

namespace
{
RadioList *as_radio(Widget *widget)
{
    // The cast makes no check at run time, so the widget must be one that new_radio_list built.
    return static_cast<RadioList *>(widget);
}

int scroll_offset(RadioList *radio)
{
    // A scroll bar on the left takes the first column inside the border, so marks and text move
    // one column to the right.
    return radio->list.scroll_side == LEFT ? 1 : 0;
}

void draw_item_text(RadioList *radio, int item, int row, chtype attribute)
{
    ListGeometry &list = radio->list;
    int column = radio->border_size + list.item_x[item] - list.left_char + scroll_offset(radio);
    int start = 0;
    // Text scrolled past the left edge loses its first cells instead. With border 1, item_x 3,
    // left_char 10 and no bar on the left, the column is -6, so drawing starts at column 1 with
    // cell 6 of the text.
    if (column < 0) {
        start = -column;
        column = 1;
    }
    write_cells(list.window, column, row, list.item_cells[item], attribute, HORIZONTAL, start, list.item_len[item]);
}

void draw_list(RadioList *radio)
{
    ListGeometry &list = radio->list;
    int border = radio->border_size, mark = border + scroll_offset(radio);
    for (int i = 0; i < list.view_size; ++i) {
        int item = list.current_top + i, row = border + i;
        // view_size never exceeds the item count, but the top row may still be such that the view
        // would run past the last item; this stops the read of item_cells there.
        if (item >= list.list_size)
            break;
        blank_line(list.window, border, row, HORIZONTAL, 0, getmaxx(list.window) - border);
        draw_item_text(radio, item, row, 0);
        // The mark goes on after the text, because text scrolled sideways can reach into these
        // three columns and would otherwise cover it.
        mvwaddch(list.window, row, mark, radio->left_box_char);
        mvwaddch(list.window, row, mark + 1, item == radio->selected_item ? radio->choice_char : ' ');
        mvwaddch(list.window, row, mark + 2, radio->right_box_char);
    }
    bool has_item = list.list_size > 0;
    // The current item is drawn a second time, over its plain text, so the highlight shows just
    // while the list has the focus.
    if (radio->has_focus && has_item)
        draw_item_text(radio, list.current_item, border + list.current_high, list.highlight);
    if (radio->has_scroll_bar)
        draw_list_scroll_bar(&list, A_REVERSE | ' ');
    if (radio->box)
        draw_widget_frame(list.window, radio);
    draw_title(list.window, radio);
    // The terminal cursor rests on the left mark character of the current row, or on the first row
    // when the list is empty.
    wmove(list.window, border + (has_item ? list.current_high : 0), mark);
    wrefresh(list.window);
}

void draw_slot(Widget *widget, int)
{
    RadioList *radio = as_radio(widget);
    draw_shadow(radio->list.shadow_window);
    draw_list(radio);
}

int mouse_slot(Widget *widget, int, int y, mmask_t)
{
    RadioList *radio = as_radio(widget);
    // The row is turned into an item index: with current_top 10 and border 1, a click on y 3 gives
    // item 12. Indexes outside the list are clamped by set_list_cursor, and the click selects the
    // item as well as moving the cursor.
    set_radio_current_item(radio, radio->list.current_top + y - radio->border_size);
    draw_list(radio);
    return KEY_CLICKED;
}

void erase_slot(Widget *widget)
{
    erase_list(widget, &as_radio(widget)->list);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    move_list(widget, &as_radio(widget)->list, x, y, relative, refresh);
}

// The focus leaves the list past its first or last item.
void leave_list(RadioList *radio, int direction)
{
    WidgetScreen *screen = radio->screen;
    if (!screen)
        return;
    // The current widget is read before the focus moves on, since switch_focus needs both the new
    // widget and the old one. The radio list stands in when there was no current widget.
    Widget *old = get_focus_current(screen);
    Widget *next = direction > 0 ? set_focus_next(screen) : set_focus_previous(screen);
    switch_focus(next, old ? old : radio);
}

int inject_slot(Widget *widget, int key)
{
    RadioList *radio = as_radio(widget);
    ListGeometry &list = radio->list;
    // -1 means no result. It is set before each key, so the return value at the end tells whether
    // this key produced a choice.
    radio->result.int_value = -1;
    draw_list(radio);
    if (!begin_injection(radio, &list.exit, key)) {
        draw_list(radio);
        return 0;
    }
    bool finished = false;
    bool has_item = list.list_size > 0;
    // Both edge cases are tested before move_list_cursor, which would take the same keys and ring
    // the bell instead of passing the focus on.
    if (key == KEY_DOWN && has_item && list.current_item == list.last_item) {
        leave_list(radio, 1);
    } else if (key == KEY_UP && has_item && list.current_item == 0) {
        leave_list(radio, -1);
    } else if (!move_list_cursor(&list, key)) {
        switch (key) {
        case ' ':
        case KEY_ENTER:
            if (has_item)
                radio->selected_item = list.current_item;
            break;
        case '\t':
            set_exit_type(radio, &list.exit, key);
            // On an empty list selected_item is -1, so Tab still ends the input but the method
            // returns 0.
            radio->result.int_value = radio->selected_item;
            finished = true;
            break;
        case 27:
            // The result stays -1 here, so leaving with this key reports no choice even when an
            // item is selected.
            set_exit_type(radio, &list.exit, key);
            finished = true;
            break;
        case 12: redraw_screen_of(radio); break;
        default: break;
        }
    }
    if (!finished) {
        continue_injection(radio, &list.exit, key);
        draw_list(radio);
    }
    wmove(list.window, radio->border_size + list.current_high, radio->border_size + scroll_offset(radio));
    wrefresh(list.window);
    return radio->result.int_value != -1;
}

void focus_slot(Widget *widget)
{
    // The cursor is made visible because draw_list places it on the mark of the current item.
    // has_focus is read by draw_list but not set here.
    curs_set(1);
    draw_list(as_radio(widget));
}

void unfocus_slot(Widget *widget)
{
    curs_set(0);
    draw_list(as_radio(widget));
}

void destroy_slot(Widget *widget)
{
    destroy_list(widget, &as_radio(widget)->list);
}

void bg_slot(Widget *widget, chtype attribute)
{
    // wbkgd also changes the cells already in the window, but the screen shows it at the next
    // refresh.
    wbkgd(as_radio(widget)->list.window, attribute);
}

// The entries are matched by position, so their order must follow the fields of WidgetFunctions.
// RESULT_INT goes with the int_value that inject_slot fills in.
const WidgetFunctions RADIO_LIST_FUNCTIONS = {
    WIDGET_RADIO_LIST,     RESULT_INT,            draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         focus_slot,
    unfocus_slot,          widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};

// Converts the items and lays them out; false (nothing changed) when memory runs out.
bool take_items(RadioList *radio, const char *const *items, int count)
{
    chtype **cells = nullptr;
    int *lengths = nullptr, *alignments = nullptr;
    if (!convert_markup_lines(items, count, &cells, &lengths, &alignments))
        return false;
    ListGeometry &list = radio->list;
    // The old cell strings are freed while list_size still holds the old count;
    // compute_list_geometry replaces it below. The conversion has already succeeded by now, so a
    // failure leaves the old items in place.
    free_cells_array(list.item_cells, list.list_size);
    free(list.item_cells);
    free(list.item_len);
    free(list.item_x);
    list.item_cells = cells;
    list.item_len = lengths;
    list.item_x = alignments;
    compute_list_geometry(radio, &list, count);
    int border = radio->border_size;
    radio->widest_item = 0;
    for (int i = 0; i < count; ++i) {
        // item_x arrives holding the alignments, and each entry is replaced by the column where
        // its text starts. The added 3 keeps room for the mark characters in front.
        list.item_x[i] = justify_offset(list.box_width - border - 2, lengths[i], alignments[i]) + 3;
        radio->widest_item = std::max(radio->widest_item, lengths[i]);
    }
    // This is how far the text may be scrolled sideways: with a widest item of 30, border 1 and a
    // box 20 wide it is 30 + 3 + 2 - 20 = 15.
    list.max_left_char =
        list.box_width > radio->widest_item ? 0 : radio->widest_item + 3 + 2 * border - list.box_width;
    return true;
}
} // namespace

RadioList *new_radio_list(WidgetScreen *screen, int x, int y, int scroll_side, int height, int width,
                          const char *title, const char *const *items, int count, chtype choice_char,
                          int default_item, chtype highlight, int box, int shadow)
{
    if (!screen || !screen->window || count < 0)
        return nullptr;
    auto *radio = static_cast<RadioList *>(new_widget(sizeof(RadioList), &RADIO_LIST_FUNCTIONS));
    if (!radio)
        return nullptr;
    set_widget_box_flag(radio, box);
    ListGeometry &list = radio->list;
    list.parent = screen->window;
    int screen_width = getmaxx(screen->window), screen_height = getmaxy(screen->window);
    int border = radio->border_size;
    int box_height = set_widget_dimension(screen_height, height, 0);
    int box_width = set_title(radio, title, set_widget_dimension(screen_width, width, 5));
    // A title taller than the box makes it grow to hold the title, up to eight items and the
    // borders: 3 title lines, 20 items and border 1 give 3 + 8 + 2 = 13 rows, cut to the screen
    // height below.
    if (radio->title_lines > box_height)
        box_height = radio->title_lines + std::min(count, 8) + 2 * border;
    list.scroll_side = scroll_side;
    radio->has_scroll_bar = scroll_side == LEFT || scroll_side == RIGHT;
    if (radio->has_scroll_bar)
        ++box_width;
    list.box_width = std::min(box_width, screen_width);
    list.box_height = std::min(box_height, screen_height);
    // The box size must be final before this call, since the row count, text columns and scroll
    // limit are computed from it.
    if (!take_items(radio, items, count)) {
        destroy_widget(radio);
        return nullptr;
    }
    align_position(screen->window, &x, &y, list.box_width, list.box_height);
    if (!create_widget_windows(radio, &list.window, &list.shadow_window, shadow, list.box_height, list.box_width, y,
                               x, 1)) {
        destroy_widget(radio);
        return nullptr;
    }
    int rows = list_frame_rows(radio, &list);
    if (radio->has_scroll_bar && rows > 0) {
        int column = scroll_side == RIGHT ? list.box_width - border - 1 : border;
        // subwin takes screen coordinates, not ones relative to the list window, so x and y are
        // added after align_position has resolved them. In a box 30 wide with border 1, the bar is
        // at column 28 on the right or 1 on the left.
        list.scroll_window = subwin(list.window, rows, 1, y + border, x + column);
        if (!list.scroll_window) {
            destroy_widget(radio);
            return nullptr;
        }
    }
    radio->choice_char = choice_char;
    radio->left_box_char = '(';
    radio->right_box_char = ')';
    radio->default_item = default_item;
    list.highlight = highlight;
    list.shadow = shadow;
    list.exit = EXIT_NEVER_ACTIVATED;
    radio->accepts_focus = 1;
    set_radio_current_item(radio, 0);
    bind_list_synonyms(WIDGET_RADIO_LIST, radio);
    register_widget(screen, WIDGET_RADIO_LIST, radio);
    return radio;
}

int activate_radio_list(RadioList *radio, const int *actions)
{
    draw_slot(radio, radio->box);
    // -1 is returned when the activation ends without a result.
    return run_activation(radio, &radio->list.exit, actions, false) ? radio->result.int_value : -1;
}

void set_radio_list(RadioList *radio, chtype highlight, chtype choice_char, int box)
{
    set_radio_highlight(radio, highlight);
    set_radio_choice_char(radio, choice_char);
    set_radio_box(radio, box);
}

int set_radio_items(RadioList *radio, const char *const *items, int count)
{
    // The rows are blanked first, while view_size still describes the old items; a shorter new
    // list would otherwise leave old rows on the window.
    blank_list_rows(radio, &radio->list);
    if (count < 0 || !take_items(radio, items, count))
        return 0;
    radio->list.left_char = 0;
    set_radio_current_item(radio, 0);
    // 0 is returned on failure, but also for items that need no sideways scrolling.
    return radio->list.max_left_char;
}

int get_radio_items(RadioList *radio, char **out)
{
    // With a null out, just the count is returned, so a caller can ask for the size first.
    // Otherwise out needs room for list_size pointers.
    for (int i = 0; out && i < radio->list.list_size; ++i)
        out[i] = cells_to_string(radio->list.item_cells[i]);
    return radio->list.list_size;
}

void set_radio_highlight(RadioList *radio, chtype highlight)
{
    radio->list.highlight = highlight;
}

chtype get_radio_highlight(RadioList *radio)
{
    return radio->list.highlight;
}

void set_radio_choice_char(RadioList *radio, chtype choice)
{
    radio->choice_char = choice;
}

chtype get_radio_choice_char(RadioList *radio)
{
    return radio->choice_char;
}

void set_radio_left_box_char(RadioList *radio, chtype cell)
{
    radio->left_box_char = cell;
}

chtype get_radio_left_box_char(RadioList *radio)
{
    return radio->left_box_char;
}

void set_radio_right_box_char(RadioList *radio, chtype cell)
{
    radio->right_box_char = cell;
}

chtype get_radio_right_box_char(RadioList *radio)
{
    return radio->right_box_char;
}

void set_radio_box(RadioList *radio, int box)
{
    set_widget_box_flag(radio, box);
}

int get_radio_box(RadioList *radio)
{
    return radio->box;
}

void set_radio_current_item(RadioList *radio, int item)
{
    // The cursor is set first because that clamps the index: asking for item 99 of 5 selects item
    // 4.
    set_radio_cursor(radio, item);
    // An empty list has no item to choose.
    radio->selected_item = radio->list.list_size > 0 ? radio->list.current_item : -1;
}

int get_radio_current_item(RadioList *radio)
{
    return radio->list.current_item;
}

void set_radio_selected_item(RadioList *radio, int item)
{
    // An index outside the list is ignored and the earlier choice stays; the cursor does not move
    // either way.
    if (item >= 0 && item < radio->list.list_size)
        radio->selected_item = item;
}

int get_radio_selected_item(RadioList *radio)
{
    return radio->selected_item;
}

void set_radio_cursor(RadioList *radio, int item)
{
    set_list_cursor(&radio->list, item);
}
