/*
 * Implements a widget that shows a grid of buttons and yields the number of the one chosen, or -1.
 * Creation measures the labels and spreads the spare space into gaps; drawing and mouse hits then
 * walk the grid through one shared function, so they agree on positions. Activation feeds keys to
 * the inject function, which moves the current button, hands the focus to a neighbouring widget
 * when a step leaves the grid, or ends with a result. The generic widget code reaches these
 * functions through a table given to each box at creation.
 */
#include "ButtonBox.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// The cast is unchecked. It holds because this file's function table is installed only on widgets
// allocated as a ButtonBox.
ButtonBox *as_box(Widget *widget)
{
    return static_cast<ButtonBox *>(widget);
}

// Calls visit(button, column, row) for every button in drawing order; stops
// when visit returns true.
template <typename Visit>
void for_each_button(ButtonBox *box, Visit visit)
{
    // Half a gap goes before the first column. With a gap of 14, label widths 8, 8 and 13 and a
    // border of 1, the columns start at 7, 30 and 53.
    int x = box->column_gap / 2;
    for (int column = 0; column < box->columns; ++column) {
        int row = box->border_size + box->title_lines;
        for (int i = 0; i < box->rows; ++i) {
            // Buttons are numbered down each column: with two rows, button 2 is at the top of the
            // second column.
            int button = column * box->rows + i;
            // The grid may have more cells than buttons, so a column can end early.
            if (button >= box->button_count)
                break;
            if (visit(button, x, row))
                return;
            row += box->row_gap + 1;
        }
        x += box->column_gap + box->column_width[column] + box->border_size;
    }
}

void draw_buttons(ButtonBox *box)
{
    int cursor_x = 0, cursor_y = 0;
    for_each_button(box, [&](int button, int x, int y) {
        chtype attribute = box->button_attr;
        if (button == box->current_button) {
            // Without focus the current button is drawn with no attribute at all, so the highlight
            // appears only where keys go.
            attribute = box->has_focus ? box->highlight : 0;
            cursor_x = x;
            cursor_y = y;
        }
        write_cells(box->window, x, y, box->labels[button], attribute, HORIZONTAL, 0, box->label_len[button]);
        return false;
    });
    // The cursor is parked on the current button, as it is visible while the box has focus.
    wmove(box->window, cursor_y, cursor_x);
    wrefresh(box->window);
}

void draw_box_slot(Widget *widget, int box_flag)
{
    ButtonBox *box = as_box(widget);
    draw_shadow(box->shadow_window);
    if (box_flag)
        draw_widget_frame(box->window, box);
    draw_title(box->window, box);
    wrefresh(box->window);
    // The buttons come last, so that the cursor ends on the current one and not where the frame or
    // title left it.
    draw_buttons(box);
}

// Takes x and y relative to the window, as drawing does. A miss returns 0 and leaves the current
// button alone.
int mouse_slot(Widget *widget, int x, int y, mmask_t)
{
    ButtonBox *box = as_box(widget);
    int hit = -1;
    for_each_button(box, [&](int button, int start, int row) {
        if (row == y && x >= start && x <= start + box->label_len[button])
            hit = button;
        return hit >= 0;
    });
    if (hit < 0)
        return 0;
    box->current_button = hit;
    return KEY_CLICKED;
}

void erase_slot(Widget *widget)
{
    ButtonBox *box = as_box(widget);
    WINDOW *windows[] = {box->window, box->shadow_window};
    erase_widget_windows(widget, windows, 2);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    ButtonBox *box = as_box(widget);
    WINDOW *windows[] = {box->window, box->shadow_window};
    move_widget_windows(widget, box->window, windows, 2, x, y, relative, refresh, box->box_width, box->box_height);
}

// Moves the screen's focus off the box when the highlight would leave it.
void leave_box(ButtonBox *box, int direction)
{
    // A box without a screen has no neighbour to go to, so the step has no effect.
    WidgetScreen *screen = box->screen;
    if (!screen)
        return;
    // Must be read before the next call changes the screen's focus. If nothing had it, this box
    // counts as the one losing it.
    Widget *old = get_focus_current(screen);
    Widget *next = direction > 0 ? set_focus_next(screen) : set_focus_previous(screen);
    switch_focus(next, old ? old : box);
}

// Steps by 1 within a column and by the number of rows across columns. With two rows and three
// buttons, right from button 1 wants 3 and leaves the box. The current button is not changed here
// in that case.
void step_button(ButtonBox *box, int step)
{
    int wanted = box->current_button + step;
    if (wanted < 0)
        leave_box(box, -1);
    else if (wanted >= box->button_count)
        leave_box(box, 1);
    else
        box->current_button = wanted;
}

int inject_slot(Widget *widget, int key)
{
    ButtonBox *box = as_box(widget);
    // -1 means that nothing is chosen yet, and it also clears the answer of an earlier run.
    box->result.int_value = -1;
    // A false return means the key needs no further handling here, so the box is only redrawn.
    if (!begin_injection(box, &box->exit, key)) {
        draw_buttons(box);
        return 0;
    }
    bool finished = false;
    switch (key) {
    case KEY_UP: step_button(box, -1); break;
    case KEY_DOWN: step_button(box, 1); break;
    case KEY_LEFT:
    case KEY_BACKSPACE:
    case KEY_BTAB: step_button(box, -box->rows); break;
    case KEY_RIGHT:
    case '\t': step_button(box, box->rows); break;
    case ' ':
    case KEY_ENTER:
        set_exit_type(box, &box->exit, key);
        box->result.int_value = box->current_button;
        finished = true;
        break;
    // Escape ends the run but leaves the result at -1, so the function returns 0 and only the exit
    // type tells it from an unfinished run.
    case 27:
        set_exit_type(box, &box->exit, key);
        finished = true;
        break;
    case 12: redraw_screen_of(box); break;
    default: break;
    }
    // Drawn after the key is handled, since the current button or the focus may have changed.
    if (!finished) {
        continue_injection(box, &box->exit, key);
        draw_buttons(box);
    }
    return box->result.int_value != -1;
}

void focus_slot(Widget *widget)
{
    curs_set(1);
    draw_box_slot(widget, widget->box);
}

void unfocus_slot(Widget *widget)
{
    curs_set(0);
    draw_box_slot(widget, widget->box);
}

// Creation also calls this on a half-built box, so it has to cope with arrays and windows not yet
// made and with a box not yet registered.
void destroy_slot(Widget *widget)
{
    ButtonBox *box = as_box(widget);
    clean_title(box);
    // Frees the strings before the array that points to them, and needs button_count to know how
    // many there are.
    free_cells_array(box->labels, box->button_count);
    free(box->labels);
    free(box->label_len);
    free(box->column_width);
    WINDOW *windows[] = {box->shadow_window, box->window};
    delete_widget_windows(windows, 2);
    clean_bindings(WIDGET_BUTTON_BOX, box);
    unregister_widget(WIDGET_BUTTON_BOX, box);
}

void bg_slot(Widget *widget, chtype attribute)
{
    wbkgd(as_box(widget)->window, attribute);
}

// The entries are matched by position, so their order must follow the declaration of
// WidgetFunctions. RESULT_INT tells callers to read int_value.
const WidgetFunctions BUTTON_BOX_FUNCTIONS = {
    WIDGET_BUTTON_BOX,     RESULT_INT,           draw_box_slot,          mouse_slot,
    erase_slot,            move_slot,            inject_slot,            focus_slot,
    unfocus_slot,          widget_no_data,       widget_no_data,         destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,   set_widget_ll_char,     set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr,   bg_slot,
};
} // namespace

// Returns null on bad arguments or a failed allocation. Symbolic positions such as LEFT or BOTTOM
// are resolved only once the final size is known.
ButtonBox *new_button_box(WidgetScreen *screen, int x, int y, int height, int width, const char *title, int rows,
                          int columns, const char *const *buttons, int button_count, chtype highlight, int box_flag,
                          int shadow)
{
    // A grid without room for every button cannot be drawn.
    if (!screen || !screen->window || button_count <= 0 || rows <= 0 || columns <= 0 ||
        static_cast<long>(rows) * columns < button_count)
        return nullptr;
    auto *box = static_cast<ButtonBox *>(new_widget(sizeof(ButtonBox), &BUTTON_BOX_FUNCTIONS));
    if (!box)
        return nullptr;
    // Tee shapes at the upper corners let the box join a frame directly above it.
    box->ul_char = ACS_LTEE;
    box->ur_char = ACS_RTEE;
    set_widget_box_flag(box, box_flag);
    box->parent = screen->window;
    int screen_width = getmaxx(screen->window), screen_height = getmaxy(screen->window);
    int box_height = set_widget_dimension(screen_height, height, rows + 1);
    int box_width = set_title(box, title, set_widget_dimension(screen_width, width, 0));

    int *alignments = nullptr;
    box->button_count = button_count;
    box->column_width = static_cast<int *>(calloc(columns, sizeof(int)));
    if (!box->column_width || !convert_markup_lines(buttons, button_count, &box->labels, &box->label_len, &alignments)) {
        destroy_widget(box);
        return nullptr;
    }
    // The conversion also reports alignments, which a button grid does not use.
    free(alignments);
    int total = 0;
    for (int column = 0; column < columns; ++column) {
        // A column is as wide as its longest label, and the count check keeps a part-filled column
        // from reading past the labels.
        for (int i = 0; i < rows && column * rows + i < button_count; ++i)
            box->column_width[column] = std::max(box->column_width[column], box->label_len[column * rows + i]);
        total += box->column_width[column];
    }

    box_width = std::min(box_width + 1, screen_width);
    box_height = std::min(box_height, screen_height);
    box->box_width = box_width;
    box->box_height = box_height;
    align_position(screen->window, &x, &y, box_width, box_height);
    if (!create_widget_windows(box, &box->window, &box->shadow_window, shadow, box_height, box_width, y, x, 0)) {
        destroy_widget(box);
        return nullptr;
    }
    box->shadow = shadow;
    box->highlight = highlight;
    box->rows = rows;
    // Columns that could never hold a button are dropped: three buttons in one row of five leave
    // 3. The width array keeps its larger size.
    box->columns = std::min(columns, button_count);
    box->current_button = 0;
    // Spare lines are shared out by row: height 10 with 3 rows and no title leaves 7, so each gap
    // is 7 / 3 = 2.
    int free_rows = box_height - rows - box->title_lines;
    box->row_gap = free_rows > 0 ? free_rows / rows : 0;
    // The 1 taken off each share leaves room for the border added per column. Width 76 with labels
    // of 8, 8 and 13 leaves 47 columns, and 47 / 3 - 1 = 14.
    int free_columns = box_width - total;
    // A gap below zero would draw buttons over each other.
    box->column_gap = free_columns > 0 ? std::max(0, free_columns / box->columns - 1) : 0;
    box->accepts_focus = 1;
    box->exit = EXIT_NEVER_ACTIVATED;
    // Registration comes last, so the screen never holds a box whose creation failed.
    register_widget(screen, WIDGET_BUTTON_BOX, box);
    return box;
}

int activate_button_box(ButtonBox *box, const int *actions)
{
    draw_box_slot(box, box->box);
    // The result counts only if the run ended with a choice. Escape or running out of actions
    // gives -1.
    return run_activation(box, &box->exit, actions, false) ? box->result.int_value : -1;
}

void set_button_box(ButtonBox *box, chtype highlight, int box_flag)
{
    set_button_box_highlight(box, highlight);
    set_button_box_box(box, box_flag);
}

// Only stores the value; the new look appears at the next draw.
void set_button_box_highlight(ButtonBox *box, chtype highlight)
{
    box->highlight = highlight;
}

chtype get_button_box_highlight(ButtonBox *box)
{
    return box->highlight;
}

void set_button_box_box(ButtonBox *box, int box_flag)
{
    set_widget_box_flag(box, box_flag);
}

int get_button_box_box(ButtonBox *box)
{
    return box->box;
}

// An index out of range is ignored, which keeps the current button valid for drawing and for the
// returned result.
void set_button_box_current(ButtonBox *box, int button)
{
    if (button >= 0 && button < box->button_count)
        box->current_button = button;
}

int get_button_box_current(ButtonBox *box)
{
    return box->current_button;
}

int get_button_box_count(ButtonBox *box)
{
    return box->button_count;
}
