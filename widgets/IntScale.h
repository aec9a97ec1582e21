/*
 * Declares a widget that holds an int, and the functions that create, run and adjust it.
 */
#ifndef ZEM_WIDGET_INT_SCALE_H
#define ZEM_WIDGET_INT_SCALE_H

// An integer between two bounds, shown right-aligned and editable digit by digit.

#include "ValueField.h"
#include "Widget.h"

struct IntScale : Widget
{
    ValueField field;
    // Counted in columns from the field's right edge; 0 means that no digit is being edited, 1 is
    // the last digit.
    int edit_position;
    chtype field_attr;
    // set_int_scale_bounds stores its two arguments so that low is not above high.
    int low;
    int high;
    int increment;
    int fast_increment;
    int value;
    ExitType exit;
    int shadow;
};

IntScale *new_int_scale(WidgetScreen *screen, int x, int y, const char *title, const char *label,
                        chtype field_attr, int field_width, int start, int low, int high, int increment,
                        int fast_increment, int box, int shadow);
int activate_int_scale(IntScale *scale, const int *actions);
void set_int_scale(IntScale *scale, int low, int high, int value, int box);
void set_int_scale_value(IntScale *scale, int value);
int get_int_scale_value(IntScale *scale);
void set_int_scale_bounds(IntScale *scale, int low, int high);
int get_int_scale_low(IntScale *scale);
int get_int_scale_high(IntScale *scale);
void set_int_scale_box(IntScale *scale, int box);
int get_int_scale_box(IntScale *scale);

#endif
