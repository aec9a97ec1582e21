/*
 * Lays out and manages the curses windows of a one-line value with an optional label to its left,
 * framed and titled as one widget. create_value_field sizes everything and must succeed before
 * drawing or moving; the label and field are sub-windows that share the outer window's cells. The
 * value itself is not drawn here. The last two functions translate keys into the arrow and page
 * codes that apply_value_key understands.
 */
#include "ValueField.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cstdlib>

bool create_value_field(Widget *widget, ValueField *field, WidgetScreen *screen, int x, int y, const char *title,
                        const char *label, int field_width, int label_extra, int shadow)
{
    field->parent = screen->window;
    int screen_width = getmaxx(screen->window), screen_height = getmaxy(screen->window);
    int border = widget->border_size;
    if (label) {
        field->label_cells = markup_to_cells(label, &field->label_len, nullptr);
        if (!field->label_cells)
            return false;
    }
    // From here on field->field_width is the resolved width, which may still shrink once the box
    // has been fitted to the screen.
    field->field_width = set_widget_dimension(screen_width, field_width, 0);
    int width = field->field_width + 2 * border;
    // With label_extra the borders are not added separately, so the extra has to cover them: field
    // 20, label 5 and extra 2 give 27, as does the plain sum with a border of 1.
    if (label)
        width = label_extra ? field->field_width + field->label_len + label_extra : width + field->label_len;
    int widened = set_title(widget, title, width);
    // A title wider than the content widens the box, and half the surplus shifts label and field
    // to the centre: 27 widened to 31 shifts them by 2.
    int half = (widened - width) / 2;
    field->box_width = std::min(widened, screen_width);
    field->box_height = std::min(2 * border + 1 + widget->title_lines, screen_height);
    // If the screen cut the box, the field gives way and the label keeps its length: box 24, label
    // 5 and border 1 leave 17.
    field->field_width = std::min(field->field_width, field->box_width - field->label_len - 2 * border);
    if (field->field_width < 1)
        return false;
    // Must come before the sub-windows, because subwin takes screen coordinates and x and y are
    // used as such below.
    align_position(screen->window, &x, &y, field->box_width, field->box_height);
    if (!create_widget_windows(widget, &field->window, &field->shadow_window, shadow, field->box_height,
                               field->box_width, y, x, 0))
        return false;
    int row = y + widget->title_lines + border;
    if (label && field->label_len > 0) {
        field->label_window = subwin(field->window, 1, field->label_len, row, x + half + border);
        if (!field->label_window)
            return false;
        keypad(field->label_window, TRUE);
    }
    field->field_window = subwin(field->window, 1, field->field_width, row, x + field->label_len + half + border);
    if (!field->field_window)
        return false;
    keypad(field->field_window, TRUE);
    // Replaces the outer window that create_widget_windows set as the input window.
    widget->input_window = field->field_window;
    return true;
}

void draw_value_field(Widget *widget, ValueField *field, int box)
{
    draw_shadow(field->shadow_window);
    if (box)
        draw_widget_frame(field->window, widget);
    draw_title(field->window, widget);
    if (field->label_window) {
        write_cells(field->label_window, 0, 0, field->label_cells, 0, HORIZONTAL, 0, field->label_len);
        wrefresh(field->label_window);
    }
    wrefresh(field->window);
}

void erase_value_field(Widget *widget, ValueField *field)
{
    WINDOW *windows[] = {field->label_window, field->field_window, field->window, field->shadow_window};
    erase_widget_windows(widget, windows, 4);
}

void move_value_field(Widget *widget, ValueField *field, int x, int y, int relative, int refresh)
{
    WINDOW *windows[] = {field->window, field->label_window, field->field_window, field->shadow_window};
    move_widget_windows(widget, field->window, windows, 4, x, y, relative, refresh, field->box_width,
                        field->box_height);
}

void destroy_value_field(Widget *widget, ValueField *field)
{
    clean_title(widget);
    free_cells(field->label_cells);
    field->label_cells = nullptr;
    WINDOW *windows[] = {field->label_window, field->field_window, field->shadow_window, field->window};
    delete_widget_windows(windows, 4);
    // delete_widget_windows clears only the local array, so the fields are reset here.
    field->label_window = field->field_window = field->shadow_window = field->window = nullptr;
    clean_bindings(widget_kind(widget), widget);
    unregister_widget(widget_kind(widget), widget);
}

void set_value_field_background(ValueField *field, chtype attribute)
{
    for (WINDOW *window : {field->window, field->field_window, field->label_window})
        if (window)
            wbkgd(window, attribute);
}

void bind_value_synonyms(int kind, Widget *widget)
{
    const int synonyms[][2] = {{'u', KEY_UP}, {'U', KEY_PPAGE}, {2, KEY_PPAGE}, {6, KEY_NPAGE},
                               {'g', KEY_HOME}, {'^', KEY_HOME}, {'G', KEY_END}, {'$', KEY_END}};
    for (const auto &synonym : synonyms)
        bind_synonym(kind, widget, synonym[0], synonym[1]);
}

int value_key_alias(int key)
{
    switch (key) {
    case '+': return KEY_UP;
    case '-':
    case 'd': return KEY_DOWN;
    case 'D': return KEY_NPAGE;
    case '0': return KEY_HOME;
    default: return key;
    }
}
