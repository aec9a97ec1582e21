/*
 * Shows lines of marked-up text in a window sized to the widest of them, up to the screen's size.
 * new_label turns the texts into cells and works out where each line starts; draw_slot paints from
 * line_cells, line_len and line_x, which share one index and must change together.
 * set_label_message refills those arrays in place, as their length is fixed at creation. Keys sent
 * to the widget do nothing, and wait_label reads the keyboard itself.
 */
#include "Label.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace
{
Label *as_label(Widget *widget)
{
    return static_cast<Label *>(widget);
}

void draw_slot(Widget *widget, int)
{
    Label *label = as_label(widget);
    // Goes first so that the label's own window, refreshed afterwards, ends up on top where the
    // two overlap.
    draw_shadow(label->shadow_window);
    if (label->box)
        draw_widget_frame(label->window, label);
    for (int i = 0; i < label->line_count; ++i)
        write_cells(label->window, label->border_size + label->line_x[i], label->border_size + i,
                    label->line_cells[i], 0, HORIZONTAL, 0, label->line_len[i]);
    wrefresh(label->window);
}

int mouse_slot(Widget *, int, int, mmask_t)
{
    return KEY_CLICKED;
}

void erase_slot(Widget *widget)
{
    Label *label = as_label(widget);
    WINDOW *windows[] = {label->window, label->shadow_window};
    erase_widget_windows(widget, windows, 2);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    Label *label = as_label(widget);
    WINDOW *windows[] = {label->window, label->shadow_window};
    move_widget_windows(widget, label->window, windows, 2, x, y, relative, refresh, label->box_width,
                        label->box_height);
}

int inject_slot(Widget *, int)
{
    return 0;
}

void no_focus(Widget *) {}

void destroy_slot(Widget *widget)
{
    Label *label = as_label(widget);
    clean_title(label);
    // After a failed conversion the arrays are null while line_count is already set;
    // free_markup_lines copes with that. line_x is the former alignments array, so it is freed
    // here as well.
    free_markup_lines(label->line_cells, label->line_count, label->line_len, label->line_x);
    WINDOW *windows[] = {label->shadow_window, label->window};
    delete_widget_windows(windows, 2);
    clean_bindings(WIDGET_LABEL, label);
    unregister_widget(WIDGET_LABEL, label);
}

void bg_slot(Widget *widget, chtype attribute)
{
    wbkgd(as_label(widget)->window, attribute);
}

const WidgetFunctions LABEL_FUNCTIONS = {
    WIDGET_LABEL,          RESULT_NONE,           draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         no_focus,
    no_focus,              widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};

// Converts the lines into the label's arrays, which hold room for count lines.
void fill_lines(Label *label, const char *const *lines, int count)
{
    int inner = label->box_width - 2 * label->border_size;
    for (int i = 0; i < count; ++i) {
        int alignment = LEFT;
        // Overwrites the old pointer, so the previous cells must have been freed by now. A null
        // text becomes an empty line.
        label->line_cells[i] = markup_to_cells(lines ? lines[i] : nullptr, &label->line_len[i], &alignment);
        label->line_x[i] = justify_offset(inner, label->line_len[i], alignment);
    }
}
} // namespace

Label *new_label(WidgetScreen *screen, int x, int y, const char *const *lines, int count, int box, int shadow)
{
    if (!screen || !screen->window || count <= 0)
        return nullptr;
    auto *label = static_cast<Label *>(new_widget(sizeof(Label), &LABEL_FUNCTIONS));
    if (!label)
        return nullptr;
    set_widget_box_flag(label, box);
    label->parent = screen->window;
    label->line_count = count;
    int *alignments = nullptr;
    if (!convert_markup_lines(lines, count, &label->line_cells, &label->line_len, &alignments)) {
        destroy_widget(label);
        return nullptr;
    }
    int widest = 0;
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, label->line_len[i]);
    label->box_width = std::min(widest + 2 * label->border_size, getmaxx(screen->window));
    label->box_height = std::min(count + 2 * label->border_size, getmaxy(screen->window));
    // The label takes over the alignments array, and the loop turns each entry into a start column
    // in place: a centred line of 4 in a widest of 10 changes from CENTER to (10 - 4) / 2 = 3.
    label->line_x = alignments;
    for (int i = 0; i < count; ++i)
        label->line_x[i] = justify_offset(widest, label->line_len[i], alignments[i]);
    // Replaces values such as CENTER in x and y with real coordinates, which are what the label
    // must store.
    align_position(screen->window, &x, &y, label->box_width, label->box_height);
    label->x = x;
    label->y = y;
    if (!create_widget_windows(label, &label->window, &label->shadow_window, shadow, label->box_height, label->box_width, y, x, 0)) {
        destroy_widget(label);
        return nullptr;
    }
    label->shadow = shadow;
    register_widget(screen, WIDGET_LABEL, label);
    return label;
}

void activate_label(Label *label, const int *)
{
    draw_slot(label, label->box);
}

void set_label(Label *label, const char *const *lines, int count, int box)
{
    set_label_message(label, lines, count);
    set_label_box(label, box);
}

void set_label_message(Label *label, const char *const *lines, int count)
{
    // Must run before line_count shrinks, or the cells of the dropped lines would stay allocated
    // with nothing to free them.
    free_cells_array(label->line_cells, label->line_count);
    // The arrays were made for the lines at creation; never show more than now.
    label->line_count = std::max(0, std::min(count, label->line_count));
    fill_lines(label, lines, label->line_count);
    // Wipes before drawing, since shorter new lines would not cover longer old ones.
    erase_slot(label);
    draw_slot(label, label->box);
}

chtype **get_label_message(Label *label, int *count)
{
    if (count)
        *count = label->line_count;
    // Hands out the label's own array; the next set_label_message frees the cells in it.
    return label->line_cells;
}

void set_label_box(Label *label, int box)
{
    set_widget_box_flag(label, box);
}

int get_label_box(Label *label)
{
    return label->box;
}

int wait_label(Label *label, int key)
{
    for (;;) {
        int flag = 0;
        int read = read_key_flagged(label, &flag);
        if (read == -1) {
            // A signal interrupted the read, which is no failure, so it starts again; another
            // error ends the wait with -1.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (key == 0 || read == key)
            return static_cast<signed char>(read);
    }
}
