/*
 * Declares a widget that holds a double, together with the free functions that work on it. The
 * struct derives from Widget, so a pointer to it also serves where a Widget pointer is wanted.
 * new_float_slider hands out the pointer that the other functions here take as their first
 * argument.
 */
#ifndef ZEM_WIDGET_FLOAT_SLIDER_H
#define ZEM_WIDGET_FLOAT_SLIDER_H

// A value between two bounds shown as a bar of filler cells.

#include "ValueField.h"
#include "Widget.h"

struct FloatSlider : Widget
{
    ValueField field;
    int edit_position;
    chtype filler;
    double low;
    double high;
    // Steps are doubles too, so one such as 0.1 has no exact binary form and repeated additions
    // can leave a small rounding error.
    double increment;
    double fast_increment;
    double value;
    int digits;
    ExitType exit;
    int shadow;
};

FloatSlider *new_float_slider(WidgetScreen *screen, int x, int y, const char *title, const char *label,
                              chtype filler, int field_width, double start, double low, double high,
                              double increment, double fast_increment, int digits, int box, int shadow);
double activate_float_slider(FloatSlider *slider, const int *actions);
void set_float_slider(FloatSlider *slider, double low, double high, double value, int box);
void set_float_slider_value(FloatSlider *slider, double value);
double get_float_slider_value(FloatSlider *slider);
void set_float_slider_bounds(FloatSlider *slider, double low, double high);
double get_float_slider_low(FloatSlider *slider);
double get_float_slider_high(FloatSlider *slider);
void set_float_slider_digits(FloatSlider *slider, int digits);
int get_float_slider_digits(FloatSlider *slider);
void set_float_slider_box(FloatSlider *slider, int box);
int get_float_slider_box(FloatSlider *slider);

#endif
