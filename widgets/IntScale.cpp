/*
 * Runs an integer entry field: inject_slot takes a key and steps the value, moves the edit
 * position, changes a digit or ends the input. The field window is more than output, since
 * edit_digits and move_edit_position read its text back, so it has to show the current value
 * before a key is handled. Generic widget code enters through the INT_SCALE_FUNCTIONS table, while
 * the public functions work on the struct itself.
 */
#include "IntScale.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
IntScale *as_scale(Widget *widget)
{
    return static_cast<IntScale *>(widget);
}

int cursor_column(IntScale *scale)
{
    // Positions count from the right: in a field 10 wide, position 0 is column 9, the blank after
    // the number, and position 1 is column 8, its last digit.
    return scale->field.field_width - scale->edit_position - 1;
}

void draw_field(IntScale *scale)
{
    WINDOW *window = scale->field.field_window;
    werase(window);
    char text[32];
    int length = snprintf(text, sizeof text, "%d", scale->value);
    // One column stays free at the right: 123 in a width of 10 starts at column 10 - 3 - 1 = 6 and
    // ends at 8. A number too long for the field starts at column 0.
    write_chars(window, std::max(0, scale->field.field_width - length - 1), 0, text, scale->field_attr,
                HORIZONTAL, 0, length);
    wmove(window, 0, std::max(0, cursor_column(scale)));
    wrefresh(window);
}

void draw_slot(Widget *widget, int box)
{
    IntScale *scale = as_scale(widget);
    draw_value_field(scale, &scale->field, box);
    draw_field(scale);
}

int mouse_slot(Widget *, int, int, mmask_t)
{
    return KEY_CLICKED;
}

void erase_slot(Widget *widget)
{
    erase_value_field(widget, &as_scale(widget)->field);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    move_value_field(widget, &as_scale(widget)->field, x, y, relative, refresh);
}

bool is_blank_at(WINDOW *window, int column)
{
    // The mask drops attributes, so a coloured or bold blank still counts as blank. mvwinch also
    // moves the window's cursor, which draw_field later puts back.
    return (mvwinch(window, 0, column) & A_CHARTEXT) == ' ';
}

// An edit position is accepted on the digits and the column just left of them.
void move_edit_position(IntScale *scale, int position)
{
    int width = scale->field.field_width;
    bool accepted = position == 0;
    if (position > 0 && position < width) {
        int column = width - position - 1;
        // With 123 in columns 6 to 8 of a field 10 wide, position 4 is column 5, blank but next to
        // the 1, so it passes; position 5 is column 4 and rings the bell.
        accepted = !is_blank_at(scale->field.field_window, column) ||
                   (column + 1 < width && !is_blank_at(scale->field.field_window, column + 1));
    }
    if (accepted)
        scale->edit_position = position;
    else
        ring_bell();
}

// A key typed on the digits: the field's text, changed, must still read as a number in bounds.
void edit_digits(IntScale *scale, int key)
{
    int width = scale->field.field_width;
    std::vector<char> text(width + 2, 0);
    mvwinnstr(scale->field.field_window, 0, 0, text.data(), width);
    size_t length = strlen(text.data());
    // The added blank gives the %c below a character to read even when the number reaches the end
    // of the text; the vector's two extra bytes hold it and the terminator.
    text[length] = ' ';
    text[length + 1] = 0;
    int column = cursor_column(scale);
    bool changed = false;
    if (key >= 0 && key <= 255) {
        text[column] = static_cast<char>(key);
        changed = true;
    } else if (key == KEY_BACKSPACE && column > 0) {
        memmove(&text[column - 1], &text[column], strlen(&text[column]) + 1);
        changed = true;
    } else if (key == KEY_DC && text[column] != ' ') {
        memmove(&text[column], &text[column + 1], strlen(&text[column + 1]) + 1);
        changed = true;
    }
    int number = 0;
    char after = 0;
    // Both conversions must succeed and the number must end at a blank. Typing 9 over the 2 of 123
    // gives 193, stored if in bounds; typing x gives 1x3, where %c reads x, so the old value
    // stays.
    if (changed && sscanf(text.data(), "%d%c", &number, &after) == 2 && after == ' ' && number >= scale->low &&
        number <= scale->high)
        scale->value = number;
    else
        ring_bell();
}

int inject_slot(Widget *widget, int key)
{
    IntScale *scale = as_scale(widget);
    // -1 stands for no result yet; Escape leaves it so, while Tab and Enter replace it.
    scale->result.int_value = -1;
    // Puts the current value in the window first, because the editing helpers read their text from
    // there.
    draw_field(scale);
    if (!begin_injection(scale, &scale->exit, key)) {
        draw_field(scale);
        return 0;
    }
    bool finished = false;
    // During digit editing the key skips this step and keeps its own code.
    if (scale->edit_position == 0)
        key = value_key_alias(key);
    if (apply_value_key(key, &scale->value, scale->low, scale->high, scale->increment, scale->fast_increment)) {
        if (limit_value(&scale->value, scale->low, scale->high))
            ring_bell();
    } else {
        switch (key) {
        case '\t':
        case KEY_ENTER:
            set_exit_type(scale, &scale->exit, key);
            scale->result.int_value = scale->value;
            finished = true;
            break;
        case 27:
            set_exit_type(scale, &scale->exit, key);
            finished = true;
            break;
        case 12: redraw_screen_of(scale); break;
        case KEY_LEFT: move_edit_position(scale, scale->edit_position + 1); break;
        case KEY_RIGHT:
            if (scale->edit_position - 1 < 0)
                ring_bell();
            else
                move_edit_position(scale, scale->edit_position - 1);
            break;
        default:
            if (scale->edit_position > 0)
                edit_digits(scale, key);
            else if (key != ' ')
                ring_bell();
            break;
        }
    }
    if (!finished) {
        continue_injection(scale, &scale->exit, key);
        draw_field(scale);
    }
    return scale->result.int_value != -1;
}

void focus_slot(Widget *widget)
{
    draw_slot(widget, widget->box);
}

void destroy_slot(Widget *widget)
{
    destroy_value_field(widget, &as_scale(widget)->field);
}

void bg_slot(Widget *widget, chtype attribute)
{
    set_value_field_background(&as_scale(widget)->field, attribute);
}

// Entries are matched by position, so their order must follow the members of WidgetFunctions.
// focus_slot fills two places, and both simply redraw.
const WidgetFunctions INT_SCALE_FUNCTIONS = {
    WIDGET_INT_SCALE,      RESULT_INT,            draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         focus_slot,
    focus_slot,            widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};
} // namespace

IntScale *new_int_scale(WidgetScreen *screen, int x, int y, const char *title, const char *label,
                        chtype field_attr, int field_width, int start, int low, int high, int increment,
                        int fast_increment, int box, int shadow)
{
    if (!screen || !screen->window)
        return nullptr;
    auto *scale = static_cast<IntScale *>(new_widget(sizeof(IntScale), &INT_SCALE_FUNCTIONS));
    if (!scale)
        return nullptr;
    set_widget_box_flag(scale, box);
    if (!create_value_field(scale, &scale->field, screen, x, y, title, label, field_width, 2, shadow)) {
        destroy_widget(scale);
        return nullptr;
    }
    scale->field_attr = field_attr;
    scale->low = low;
    scale->high = high;
    scale->increment = increment;
    scale->fast_increment = fast_increment;
    scale->value = start;
    scale->shadow = shadow;
    scale->exit = EXIT_NEVER_ACTIVATED;
    scale->accepts_focus = 1;
    bind_value_synonyms(WIDGET_INT_SCALE, scale);
    register_widget(screen, WIDGET_INT_SCALE, scale);
    return scale;
}

int activate_int_scale(IntScale *scale, const int *actions)
{
    draw_slot(scale, scale->box);
    return run_activation(scale, &scale->exit, actions, false) ? scale->result.int_value : -1;
}

void set_int_scale(IntScale *scale, int low, int high, int value, int box)
{
    // Bounds go first because the value is limited against the stored ones; in the other order a
    // new 50 would be checked against an old range of, say, 0 to 10.
    set_int_scale_bounds(scale, low, high);
    set_int_scale_value(scale, value);
    set_int_scale_box(scale, box);
}

void set_int_scale_value(IntScale *scale, int value)
{
    scale->value = value;
    limit_value(&scale->value, scale->low, scale->high);
}

int get_int_scale_value(IntScale *scale)
{
    return scale->value;
}

void set_int_scale_bounds(IntScale *scale, int low, int high)
{
    // Bounds given in the wrong order are swapped: 10 and 0 are stored as 0 and 10.
    scale->low = std::min(low, high);
    scale->high = std::max(low, high);
    limit_value(&scale->value, scale->low, scale->high);
}

int get_int_scale_low(IntScale *scale)
{
    return scale->low;
}

int get_int_scale_high(IntScale *scale)
{
    return scale->high;
}

void set_int_scale_box(IntScale *scale, int box)
{
    set_widget_box_flag(scale, box);
}

int get_int_scale_box(IntScale *scale)
{
    return scale->box;
}
