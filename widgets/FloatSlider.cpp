/*
 * Lets the user pick a number by lengthening or shortening a bar between two bounds. The label,
 * the windows and their handling come from the shared value field functions, while the code here
 * keeps the number and paints the bar. inject_slot passes a key to apply_value_key first and
 * treats it as a control key only if that declines it. Values set by the program go through
 * limit_value as well, but appear only at the next draw.
 */
#include "FloatSlider.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>

namespace
{
FloatSlider *as_slider(Widget *widget)
{
    return static_cast<FloatSlider *>(widget);
}

void draw_field(FloatSlider *slider)
{
    WINDOW *window = slider->field.field_window;
    werase(window);
    int width = slider->field.field_width;
    int cells = 0;
    // The filled part is the share of the range, rounded down: a width of 20, bounds 0 and 50 and
    // a value of 14 give 5.6, so 5 cells. Equal bounds would divide by zero and leave the bar
    // empty instead.
    if (slider->high > slider->low)
        cells = static_cast<int>(width * (slider->value - slider->low) / (slider->high - slider->low));
    // Keeps the bar inside the field when the value lies outside the bounds.
    cells = std::clamp(cells, 0, width);
    for (int i = 0; i < cells; ++i)
        mvwaddch(window, 0, i, slider->filler);
    wrefresh(window);
}

void draw_slot(Widget *widget, int box)
{
    FloatSlider *slider = as_slider(widget);
    draw_value_field(slider, &slider->field, box);
    draw_field(slider);
}

// The position of the click is ignored, so clicking the bar does not change the value.
int mouse_slot(Widget *, int, int, mmask_t)
{
    return KEY_CLICKED;
}

void erase_slot(Widget *widget)
{
    erase_value_field(widget, &as_slider(widget)->field);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    move_value_field(widget, &as_slider(widget)->field, x, y, relative, refresh);
}

int inject_slot(Widget *widget, int key)
{
    FloatSlider *slider = as_slider(widget);
    slider->result.float_value = 0;
    draw_field(slider);
    if (!begin_injection(slider, &slider->exit, key)) {
        draw_field(slider);
        return 0;
    }
    bool finished = false;
    // The bar shows no digits, so there is never an edit position.
    key = value_key_alias(key);
    // A true return means the key was a step and the value has already changed, perhaps past a
    // bound. limit_value pulls it back and reports whether it had to. Both this call and the
    // switch below work on the translated key, while begin_injection saw the original.
    if (apply_value_key(key, &slider->value, slider->low, slider->high, slider->increment,
                        slider->fast_increment)) {
        // Only the user's own steps past a bound ring the bell.
        if (limit_value(&slider->value, slider->low, slider->high))
            ring_bell();
    } else {
        switch (key) {
        case '\t':
        case KEY_ENTER:
            set_exit_type(slider, &slider->exit, key);
            slider->result.float_value = slider->value;
            finished = true;
            break;
        // Escape ends the input without storing the value as the result.
        case 27:
            set_exit_type(slider, &slider->exit, key);
            finished = true;
            break;
        case 12: redraw_screen_of(slider); break;
        case ' ': break; // what the interface sends after a click on the slider
        default: ring_bell(); break;
        }
    }
    // A key that ends the input skips both the follow-up handling and the redraw.
    if (!finished) {
        continue_injection(slider, &slider->exit, key);
        draw_field(slider);
    }
    return slider->result.float_value != 0;
}

void focus_slot(Widget *widget)
{
    // There is no place to type in a bar, so the cursor is hidden.
    curs_set(0);
    draw_slot(widget, widget->box);
}

void unfocus_slot(Widget *widget)
{
    draw_slot(widget, widget->box);
}

void destroy_slot(Widget *widget)
{
    destroy_value_field(widget, &as_slider(widget)->field);
}

void bg_slot(Widget *widget, chtype attribute)
{
    set_value_field_background(&as_slider(widget)->field, attribute);
}

const WidgetFunctions FLOAT_SLIDER_FUNCTIONS = {
    WIDGET_FLOAT_SLIDER,   RESULT_FLOAT,          draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         focus_slot,
    unfocus_slot,          widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};
} // namespace

FloatSlider *new_float_slider(WidgetScreen *screen, int x, int y, const char *title, const char *label,
                              chtype filler, int field_width, double start, double low, double high,
                              double increment, double fast_increment, int digits, int box, int shadow)
{
    if (!screen || !screen->window)
        return nullptr;
    // The slider's full size is passed so that its own members fit behind the Widget part.
    auto *slider = static_cast<FloatSlider *>(new_widget(sizeof(FloatSlider), &FLOAT_SLIDER_FUNCTIONS));
    if (!slider)
        return nullptr;
    set_widget_box_flag(slider, box);
    if (!create_value_field(slider, &slider->field, screen, x, y, title, label, field_width, 0, shadow)) {
        destroy_widget(slider);
        return nullptr;
    }
    slider->filler = filler;
    slider->low = low;
    slider->high = high;
    slider->increment = increment;
    slider->fast_increment = fast_increment;
    slider->value = std::max(start, low);
    slider->digits = std::max(digits, 0);
    slider->shadow = shadow;
    slider->exit = EXIT_NEVER_ACTIVATED;
    slider->accepts_focus = 1;
    bind_value_synonyms(WIDGET_FLOAT_SLIDER, slider);
    register_widget(screen, WIDGET_FLOAT_SLIDER, slider);
    return slider;
}

double activate_float_slider(FloatSlider *slider, const int *actions)
{
    draw_slot(slider, slider->box);
    return run_activation(slider, &slider->exit, actions, false) ? slider->result.float_value : 0;
}

// The bounds must be set before the value. Going from 0..10 to 0..100 with a value of 60, the
// other order would cut the value to 10 first.
void set_float_slider(FloatSlider *slider, double low, double high, double value, int box)
{
    set_float_slider_bounds(slider, low, high);
    set_float_slider_value(slider, value);
    set_float_slider_box(slider, box);
}

// Values the program sets are pulled into the bounds quietly: a progress bar
// set again on every update must not ring.
void set_float_slider_value(FloatSlider *slider, double value)
{
    slider->value = value;
    limit_value(&slider->value, slider->low, slider->high);
}

double get_float_slider_value(FloatSlider *slider)
{
    return slider->value;
}

// The bounds may come in either order: 50 and 10 are stored as low 10 and high 50. The current
// value is then pulled into the new range without a bell.
void set_float_slider_bounds(FloatSlider *slider, double low, double high)
{
    slider->low = std::min(low, high);
    slider->high = std::max(low, high);
    limit_value(&slider->value, slider->low, slider->high);
}

double get_float_slider_low(FloatSlider *slider)
{
    return slider->low;
}

double get_float_slider_high(FloatSlider *slider)
{
    return slider->high;
}

void set_float_slider_digits(FloatSlider *slider, int digits)
{
    // A negative number of digits is stored as 0, as at creation.
    slider->digits = std::max(digits, 0);
}

int get_float_slider_digits(FloatSlider *slider)
{
    return slider->digits;
}

void set_float_slider_box(FloatSlider *slider, int box)
{
    set_widget_box_flag(slider, box);
}

int get_float_slider_box(FloatSlider *slider)
{
    return slider->box;
}
