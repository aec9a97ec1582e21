/*
 * Draws and drives a scrolling list in which an item carries one of a fixed set of choices, cycled
 * with Space or Enter. take_items converts the item texts, swaps them in and lays out their
 * columns; draw_list paints the visible rows from that layout, with the choice text in front. Keys
 * reach inject_slot, which offers them to the shared list movement first and handles the rest
 * itself. Choices and modes sit in arrays parallel to the items and are replaced with them. The
 * constructor must measure the choices and make the scroll window before the first take_items.
 */
#include "SelectionList.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cstdlib>

namespace
{
SelectionList *as_selection(Widget *widget)
{
    return static_cast<SelectionList *>(widget);
}

// A bar on the left takes the first column inside the frame, so texts move one column right; a bar
// on the right lies on the frame.
int scroll_offset(SelectionList *selection)
{
    return selection->list.scroll_side == LEFT ? 1 : 0;
}

// In a list of 10, item 12 gives 9 and -3 gives 0. An empty list gives 0 too, so callers test for
// that case first.
int clamp_item(SelectionList *selection, int item)
{
    return std::clamp(item, 0, std::max(0, selection->list.list_size - 1));
}

void draw_list(SelectionList *selection)
{
    ListGeometry &list = selection->list;
    WINDOW *window = list.window;
    int border = selection->border_size, width = getmaxx(window);
    for (int i = 0; i < list.view_size; ++i) {
        int item = list.current_top + i, row = border + i;
        if (item >= list.list_size)
            break;
        blank_line(window, border, row, HORIZONTAL, 0, width - border);
        bool current = item == list.current_item && selection->has_focus;
        chtype attribute = current ? list.highlight : 0;
        int column = list.item_x[item] - list.left_char + scroll_offset(selection);
        int start = 0;
        // The view is scrolled past the start of the item: with item_x 5, left_char 8 and no
        // offset, column is -3, so 3 cells are skipped and drawing begins in column 1.
        if (column < 0) {
            start = -column;
            column = 1;
        }
        write_cells(window, column, row, list.item_cells[item], attribute, HORIZONTAL, start, list.item_len[item]);
        if (current) {
            int end = column + list.item_len[item] - start;
            // Carries the highlight on to the right edge; std::max covers an item scrolled wholly
            // out of view, whose end lies left of column.
            for (int x = std::max(end, column); x < width - 1; ++x)
                mvwaddch(window, row, x, ' ' | list.highlight);
        }
        int choice = selection->selections[item];
        // Written after the item so that the choice stays readable when the text has scrolled left
        // beneath it.
        write_cells(window, border + scroll_offset(selection), row, selection->choice_cells[choice], 0, HORIZONTAL,
                    0, selection->choice_len[choice]);
    }
    if (selection->box)
        draw_widget_frame(window, selection);
    draw_title(window, selection);
    wrefresh(window);
    // The bar on the right lies over the frame line: drawn after it, or the frame hides it.
    if (selection->has_scroll_bar)
        draw_list_scroll_bar(&list, COLOR_PAIR(2) | ' ');
    // Leaves the cursor on the current item, not at the bar.
    wmove(window, border + list.current_high, border + scroll_offset(selection));
    wrefresh(window);
}

void draw_slot(Widget *widget, int)
{
    SelectionList *selection = as_selection(widget);
    draw_shadow(selection->list.shadow_window);
    draw_list(selection);
}

int mouse_slot(Widget *widget, int, int y, mmask_t)
{
    SelectionList *selection = as_selection(widget);
    // Rows count from the first visible item: with current_top 10, a border of 1 and y 3, the
    // cursor goes to item 12.
    set_list_cursor(&selection->list, selection->list.current_top + y - selection->border_size);
    draw_list(selection);
    return KEY_CLICKED;
}

void erase_slot(Widget *widget)
{
    erase_list(widget, &as_selection(widget)->list);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    move_list(widget, &as_selection(widget)->list, x, y, relative, refresh);
}

int inject_slot(Widget *widget, int key)
{
    SelectionList *selection = as_selection(widget);
    ListGeometry &list = selection->list;
    // -1 stands for no result yet. Of the keys handled below, Tab alone sets it to 1, and the
    // return value tests it.
    selection->result.int_value = -1;
    draw_list(selection);
    if (!begin_injection(selection, &list.exit, key)) {
        draw_list(selection);
        return 0;
    }
    bool finished = false;
    if (!move_list_cursor(&list, key)) {
        switch (key) {
        case ' ':
        case KEY_ENTER:
            // An empty list has nothing to change, and a nonzero mode locks its item. Otherwise
            // the choice wraps around: with 3 choices, 2 is followed by 0.
            if (list.list_size == 0 || selection->modes[list.current_item])
                ring_bell();
            else
                selection->selections[list.current_item] =
                    (selection->selections[list.current_item] + 1) % selection->choice_count;
            break;
        case '\t':
            set_exit_type(selection, &list.exit, key);
            selection->result.int_value = 1;
            finished = true;
            break;
        // Escape finishes too but leaves the result at -1, so the function returns 0 and list.exit
        // has to tell this end from an ordinary key.
        case 27:
            set_exit_type(selection, &list.exit, key);
            finished = true;
            break;
        case 12: redraw_screen_of(selection); break;
        default: break;
        }
    }
    if (!finished) {
        continue_injection(selection, &list.exit, key);
        draw_list(selection);
    }
    wmove(list.window, selection->border_size + list.current_high,
          selection->border_size + scroll_offset(selection));
    wrefresh(list.window);
    return selection->result.int_value != -1;
}

void focus_slot(Widget *widget)
{
    curs_set(1);
    draw_list(as_selection(widget));
}

void unfocus_slot(Widget *widget)
{
    curs_set(0);
    draw_list(as_selection(widget));
}

void destroy_slot(Widget *widget)
{
    SelectionList *selection = as_selection(widget);
    free_markup_lines(selection->choice_cells, selection->choice_count, selection->choice_len, nullptr);
    free(selection->selections);
    free(selection->modes);
    destroy_list(widget, &selection->list);
}

void bg_slot(Widget *widget, chtype attribute)
{
    wbkgd(as_selection(widget)->list.window, attribute);
}

const WidgetFunctions SELECTION_LIST_FUNCTIONS = {
    WIDGET_SELECTION_LIST, RESULT_INT,            draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         focus_slot,
    unfocus_slot,          widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};

// Converts the items and lays them out, every choice and lock back to 0;
// false (nothing changed) when memory runs out.
bool take_items(SelectionList *selection, const char *const *items, int count)
{
    chtype **cells = nullptr;
    int *lengths = nullptr, *alignments = nullptr;
    // The extra element keeps the request above zero bytes for an empty list, where calloc may
    // return null and look like a failure.
    int *choices = static_cast<int *>(calloc(count + 1, sizeof(int)));
    int *modes = static_cast<int *>(calloc(count + 1, sizeof(int)));
    if (!choices || !modes || !convert_markup_lines(items, count, &cells, &lengths, &alignments)) {
        free(choices);
        free(modes);
        return false;
    }
    ListGeometry &list = selection->list;
    // Has to run while list_size still counts the old cells, ahead of compute_list_geometry with
    // the new count.
    free_cells_array(list.item_cells, list.list_size);
    free(list.item_cells);
    free(list.item_len);
    free(list.item_x);
    free(selection->selections);
    free(selection->modes);
    list.item_cells = cells;
    list.item_len = lengths;
    // item_x begins as the array of alignments; the loop below reads each alignment and overwrites
    // it in place with the item's column.
    list.item_x = alignments;
    selection->selections = choices;
    selection->modes = modes;
    compute_list_geometry(selection, &list, count);
    // A box 30 wide with a border of 1 and choices up to 4 wide leaves a room of 24 columns; items
    // start at column 5 plus their justify offset.
    int border = selection->border_size, room = list.box_width - 2 * border - selection->max_choice_len;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        list.item_x[i] = border + selection->max_choice_len + justify_offset(room, lengths[i], alignments[i]);
        widest = std::max(widest, lengths[i]);
    }
    // The furthest sideways scroll: in that 30-column box a widest item of 40 cells gives 40 - 24
    // = 16.
    list.max_left_char = list.box_width > widest ? 0 : widest - room;
    selection->has_scroll_bar = list_frame_rows(selection, &list) < count && list.scroll_window;
    list.left_char = std::min(list.left_char, list.max_left_char);
    // Fewer items than before must not leave the cursor behind the last one.
    set_list_cursor(&list, std::min(list.current_item, list.last_item));
    return true;
}
} // namespace

SelectionList *new_selection_list(WidgetScreen *screen, int x, int y, int scroll_side, int height, int width,
                                  const char *title, const char *const *items, int count,
                                  const char *const *choices, int choice_count, chtype highlight, int box,
                                  int shadow)
{
    // At least one choice is required, because choices are stepped modulo choice_count and clamped
    // to choice_count - 1; an empty item list is allowed.
    if (!screen || !screen->window || choice_count <= 0 || count < 0)
        return nullptr;
    auto *selection = static_cast<SelectionList *>(new_widget(sizeof(SelectionList), &SELECTION_LIST_FUNCTIONS));
    if (!selection)
        return nullptr;
    set_widget_box_flag(selection, box);
    ListGeometry &list = selection->list;
    list.parent = screen->window;
    int screen_width = getmaxx(screen->window), screen_height = getmaxy(screen->window);
    int border = selection->border_size;
    int box_height = set_widget_dimension(screen_height, height, 0);
    int box_width = set_title(selection, title, set_widget_dimension(screen_width, width, 0));
    // A title taller than the box makes the box grow: 3 title lines, 20 items and a border of 1
    // give 3 + 8 + 2 = 13 rows, later cut to the screen height.
    if (selection->title_lines > box_height)
        box_height = selection->title_lines + std::min(count, 8) + 2 * border;
    list.box_width = std::min(box_width, screen_width);
    list.box_height = std::min(box_height, screen_height);
    list.scroll_side = scroll_side;
    selection->choice_count = choice_count;
    int *alignments = nullptr;
    if (!convert_markup_lines(choices, choice_count, &selection->choice_cells, &selection->choice_len,
                              &alignments)) {
        destroy_widget(selection);
        return nullptr;
    }
    free(alignments);
    for (int i = 0; i < choice_count; ++i)
        selection->max_choice_len = std::max(selection->max_choice_len, selection->choice_len[i]);
    align_position(screen->window, &x, &y, list.box_width, list.box_height);
    if (!create_widget_windows(selection, &list.window, &list.shadow_window, shadow, list.box_height,
                               list.box_width, y, x, 1)) {
        destroy_widget(selection);
        return nullptr;
    }
    int rows = list_frame_rows(selection, &list);
    // newwin and subwin both take screen coordinates, hence x and y after alignment. With x 5,
    // width 30 and border 1 the right bar sits in column 34, on the frame; the left bar is part of
    // the list window.
    if (rows > 0 && scroll_side == RIGHT)
        list.scroll_window = newwin(rows, 1, y + border, x + list.box_width - border);
    else if (rows > 0 && scroll_side == LEFT)
        list.scroll_window = subwin(list.window, rows, 1, y + border, x + border);
    if ((scroll_side == LEFT || scroll_side == RIGHT) && rows > 0 && !list.scroll_window) {
        destroy_widget(selection);
        return nullptr;
    }
    if (!take_items(selection, items, count)) {
        destroy_widget(selection);
        return nullptr;
    }
    list.highlight = highlight;
    list.shadow = shadow;
    list.exit = EXIT_NEVER_ACTIVATED;
    selection->accepts_focus = 1;
    bind_list_synonyms(WIDGET_SELECTION_LIST, selection);
    register_widget(screen, WIDGET_SELECTION_LIST, selection);
    return selection;
}

// Hands back the result that inject_slot stored, 0 when a given key sequence leaves the exit type
// at EXIT_EARLY, and -1 when the activation yields no value.
int activate_selection_list(SelectionList *selection, const int *actions)
{
    draw_slot(selection, selection->box);
    int value = run_activation(selection, &selection->list.exit, actions, false);
    if (actions && selection->list.exit == EXIT_EARLY)
        return 0;
    return value ? selection->result.int_value : -1;
}

void set_selection_list(SelectionList *selection, chtype highlight, const int *choices, int box)
{
    set_selection_highlight(selection, highlight);
    set_selection_choices(selection, choices);
    set_selection_box(selection, box);
}

// The rows are blanked while the old geometry still holds. Returns the furthest sideways scroll,
// so 0 can mean that the items fit as well as that they were not taken.
int set_selection_items(SelectionList *selection, const char *const *items, int count)
{
    blank_list_rows(selection, &selection->list);
    if (count < 0 || !take_items(selection, items, count))
        return 0;
    return selection->list.max_left_char;
}

int get_selection_items(SelectionList *selection, char **out)
{
    for (int i = 0; out && i < selection->list.list_size; ++i)
        out[i] = cells_to_string(selection->list.item_cells[i]);
    return selection->list.list_size;
}

void set_selection_title(SelectionList *selection, const char *title)
{
    // The width goes in as a negative number, ~28 = -29 for a box 30 wide. A title with another
    // number of lines changes the rows left for items, hence the new geometry and cursor.
    set_title(selection, title, ~(selection->list.box_width - 2));
    compute_list_geometry(selection, &selection->list, selection->list.list_size);
    set_list_cursor(&selection->list, selection->list.current_item);
}

char *get_selection_title(SelectionList *selection)
{
    return selection->title_lines > 0 ? cells_to_string(selection->title_cells[0]) : copy_string("");
}

void set_selection_choice(SelectionList *selection, int item, int choice)
{
    // An item outside the list is ignored here, whereas get_selection_choice takes the nearest
    // one. With 3 choices, a choice of 7 becomes 2.
    if (item >= 0 && item < selection->list.list_size)
        selection->selections[item] = std::clamp(choice, 0, selection->choice_count - 1);
}

int get_selection_choice(SelectionList *selection, int item)
{
    return selection->list.list_size > 0 ? selection->selections[clamp_item(selection, item)] : 0;
}

void set_selection_choices(SelectionList *selection, const int *choices)
{
    for (int i = 0; choices && i < selection->list.list_size; ++i)
        selection->selections[i] = std::clamp(choices[i], 0, selection->choice_count - 1);
}

int *get_selection_choices(SelectionList *selection)
{
    // The list's own array, not a copy: take_items frees it when new items arrive, so a kept
    // pointer goes stale.
    return selection->selections;
}

void set_selection_mode(SelectionList *selection, int item, int mode)
{
    // An item past the end changes the last one: in a list of 10, 99 means 9. Modes bind the keys
    // in inject_slot, not the choice setters.
    if (selection->list.list_size > 0)
        selection->modes[clamp_item(selection, item)] = mode;
}

int get_selection_mode(SelectionList *selection, int item)
{
    return selection->list.list_size > 0 ? selection->modes[clamp_item(selection, item)] : 0;
}

void set_selection_modes(SelectionList *selection, const int *modes)
{
    for (int i = 0; modes && i < selection->list.list_size; ++i)
        selection->modes[i] = modes[i];
}

int *get_selection_modes(SelectionList *selection)
{
    return selection->modes;
}

void set_selection_highlight(SelectionList *selection, chtype highlight)
{
    selection->list.highlight = highlight;
}

chtype get_selection_highlight(SelectionList *selection)
{
    return selection->list.highlight;
}

void set_selection_box(SelectionList *selection, int box)
{
    set_widget_box_flag(selection, box);
}

int get_selection_box(SelectionList *selection)
{
    return selection->box;
}

void set_selection_current_item(SelectionList *selection, int item)
{
    set_list_cursor(&selection->list, item);
}

int get_selection_current_item(SelectionList *selection)
{
    return selection->list.current_item;
}
