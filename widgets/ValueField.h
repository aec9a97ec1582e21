#ifndef ZEM_WIDGET_VALUE_FIELD_H
#define ZEM_WIDGET_VALUE_FIELD_H

// The windows of a labelled one-line field, as the slider and the scale lay
// them out: a framed window with the label and the field side by side.

#include "Widget.h"

struct ValueField
{
    WINDOW *parent;
    WINDOW *window;
    WINDOW *shadow_window;
    WINDOW *field_window;
    WINDOW *label_window;
    chtype *label_cells;
    int label_len;
    int box_height;
    int box_width;
    int field_width;
};

// extra is the room the label takes beside the field besides its own length.
bool create_value_field(Widget *widget, ValueField *field, WidgetScreen *screen, int x, int y, const char *title,
                        const char *label, int field_width, int label_extra, int shadow);
void draw_value_field(Widget *widget, ValueField *field, int box);
void erase_value_field(Widget *widget, ValueField *field);
void move_value_field(Widget *widget, ValueField *field, int x, int y, int relative, int refresh);
void destroy_value_field(Widget *widget, ValueField *field);
void set_value_field_background(ValueField *field, chtype attribute);
// The keys both value widgets read as others.
void bind_value_synonyms(int kind, Widget *widget);
// The value keys typed as characters: + - d D 0; other keys come back unchanged.
int value_key_alias(int key);

// The value keys shared by both kinds: arrows, pages, Home and End. True when
// the key was one of them; the caller then applies the limit check.
template <typename T>
bool apply_value_key(int key, T *value, T low, T high, T increment, T fast_increment)
{
    auto step = [value](T by) {
        // A step too small to change the value is not taken.
        T next = *value + by;
        if ((by > 0 && next > *value) || (by < 0 && next < *value))
            *value = next;
    };
    switch (key) {
    case KEY_UP: step(increment); return true;
    case KEY_DOWN: step(-increment); return true;
    case KEY_PPAGE: step(fast_increment); return true;
    case KEY_NPAGE: step(-fast_increment); return true;
    case KEY_HOME: *value = low; return true;
    case KEY_END: *value = high; return true;
    default: return false;
    }
}

// Pulls a value back into its bounds; true when it had to.
template <typename T>
bool limit_value(T *value, T low, T high)
{
    if (*value < low) {
        *value = low;
        return true;
    }
    if (*value > high) {
        *value = high;
        return true;
    }
    return false;
}

#endif
