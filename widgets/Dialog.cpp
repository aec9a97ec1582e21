/*
 * Shows a message above a row of buttons and reports which button the user chose. new_dialog
 * converts the texts, sizes the window from their lengths and registers the dialog, while the slot
 * functions are reached through DIALOG_FUNCTIONS. Keys arrive in inject_slot, which moves
 * current_button or sets result.int_value, and activate_dialog hands that result back. Full draws,
 * clicks on a button and keys that leave the dialog open finish in draw_buttons, which refreshes
 * the window.
 */
#include "Dialog.h"

#include "Markup.h"
#include "WidgetKeys.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// The cast is unchecked, so the slots must be given only widgets that new_dialog made.
Dialog *as_dialog(Widget *widget)
{
    return static_cast<Dialog *>(widget);
}

// The buttons take the last row inside the border. With 3 message rows, a border of 1 and a
// separator, the height is 3 + 2 + 1 + 1 = 7, so the message fills rows 1 to 3, the separator row
// 4 and the buttons row 5.
int button_row(Dialog *dialog)
{
    return dialog->box_height - dialog->border_size - 1;
}

void draw_buttons(Dialog *dialog)
{
    int row = button_row(dialog);
    for (int i = 0; i < dialog->button_count; ++i)
        write_cells(dialog->window, dialog->button_x[i], row, dialog->button_cells[i], 0, HORIZONTAL, 0,
                    dialog->button_len[i]);
    if (dialog->separator) {
        // The line runs between the two frame columns, and the tees then replace the frame's own
        // characters at both ends.
        mvwhline(dialog->window, row - 1, 1, ACS_HLINE | dialog->box_attr, dialog->box_width - 2);
        mvwaddch(dialog->window, row - 1, 0, ACS_LTEE | dialog->box_attr);
        mvwaddch(dialog->window, row - 1, dialog->box_width - 1, ACS_RTEE | dialog->box_attr);
    }
    // The current button is written a second time, highlighted, over the plain copy from the loop.
    // Redrawing the whole row this way also removes the highlight from the button that had it
    // before. The cursor is placed last because writing cells moves it.
    int current = dialog->current_button;
    if (current >= 0 && current < dialog->button_count) {
        write_cells(dialog->window, dialog->button_x[current], row, dialog->button_cells[current],
                    dialog->highlight, HORIZONTAL, 0, dialog->button_len[current]);
        wmove(dialog->window, row, dialog->button_x[current]);
    }
    // draw_slot has no refresh of its own and relies on this one to bring its message to the
    // screen.
    wrefresh(dialog->window);
}

void draw_slot(Widget *widget, int box)
{
    Dialog *dialog = as_dialog(widget);
    if (dialog->shadow)
        draw_shadow(dialog->shadow_window);
    if (box)
        draw_widget_frame(dialog->window, dialog);
    draw_title(dialog->window, dialog);
    for (int i = 0; i < dialog->message_rows; ++i)
        write_cells(dialog->window, dialog->border_size + dialog->message_x[i], dialog->border_size + i,
                    dialog->message_cells[i], 0, HORIZONTAL, 0, dialog->message_len[i]);
    draw_buttons(dialog);
}

// A click only makes the button current and redraws the row. The result is not set until a space
// or Enter key is injected.
int mouse_slot(Widget *widget, int x, int y, mmask_t)
{
    Dialog *dialog = as_dialog(widget);
    if (y != button_row(dialog))
        return KEY_MOUSE;
    for (int i = 0; i < dialog->button_count; ++i) {
        if (x >= dialog->button_x[i] && x <= dialog->button_x[i] + dialog->button_len[i]) {
            dialog->current_button = i;
            draw_buttons(dialog);
            return KEY_CLICKED;
        }
    }
    return KEY_MOUSE;
}

void erase_slot(Widget *widget)
{
    Dialog *dialog = as_dialog(widget);
    WINDOW *windows[] = {dialog->window, dialog->shadow_window};
    erase_widget_windows(widget, windows, 2);
}

void move_slot(Widget *widget, int x, int y, int relative, int refresh)
{
    Dialog *dialog = as_dialog(widget);
    WINDOW *windows[] = {dialog->window, dialog->shadow_window};
    move_widget_windows(widget, dialog->window, windows, 2, x, y, relative, refresh, dialog->box_width,
                        dialog->box_height);
}

int inject_slot(Widget *widget, int key)
{
    Dialog *dialog = as_dialog(widget);
    // -1 means that no button was chosen. Button indexes start at 0, so the return value below is
    // true only after a space or Enter.
    dialog->result.int_value = -1;
    if (!begin_injection(dialog, &dialog->exit, key)) {
        draw_buttons(dialog);
        return 0;
    }
    // new_dialog refuses a count of 0, so the remainders below never divide by zero.
    int count = dialog->button_count;
    bool finished = false;
    switch (key) {
    case '\t':
    case KEY_RIGHT: dialog->current_button = (dialog->current_button + 1) % count; break;
    case KEY_LEFT:
    case KEY_BACKSPACE:
    // Adding count first keeps the left operand from going negative: with 3 buttons, going left
    // from 0 gives (0 + 3 - 1) % 3 = 2.
    case KEY_BTAB: dialog->current_button = (dialog->current_button + count - 1) % count; break;
    case KEY_UP:
    case KEY_DOWN: ring_bell(); break;
    case ' ':
    case KEY_ENTER:
        set_exit_type(dialog, &dialog->exit, key);
        dialog->result.int_value = dialog->current_button;
        finished = true;
        break;
    // Escape ends the dialog with the result still -1.
    case 27:
        set_exit_type(dialog, &dialog->exit, key);
        finished = true;
        break;
    case 12: redraw_screen_of(dialog); break;
    default: break;
    }
    if (!finished) {
        continue_injection(dialog, &dialog->exit, key);
        draw_buttons(dialog);
    }
    return dialog->result.int_value != -1;
}

void focus_slot(Widget *widget)
{
    draw_slot(widget, widget->box);
}

void destroy_slot(Widget *widget)
{
    Dialog *dialog = as_dialog(widget);
    clean_title(dialog);
    free_markup_lines(dialog->message_cells, dialog->message_rows, dialog->message_len, dialog->message_x);
    free_markup_lines(dialog->button_cells, dialog->button_count, dialog->button_len, dialog->button_x);
    WINDOW *windows[] = {dialog->shadow_window, dialog->window};
    delete_widget_windows(windows, 2);
    clean_bindings(WIDGET_DIALOG, dialog);
    unregister_widget(WIDGET_DIALOG, dialog);
}

void bg_slot(Widget *widget, chtype attribute)
{
    wbkgd(as_dialog(widget)->window, attribute);
}

// The entries are positional and must keep the order of WidgetFunctions. focus_slot appears twice,
// since gaining and losing the focus both just redraw the dialog.
const WidgetFunctions DIALOG_FUNCTIONS = {
    WIDGET_DIALOG,         RESULT_INT,            draw_slot,           mouse_slot,
    erase_slot,            move_slot,             inject_slot,         focus_slot,
    focus_slot,            widget_no_data,        widget_no_data,      destroy_slot,
    set_widget_ul_char,    set_widget_ur_char,    set_widget_ll_char,  set_widget_lr_char,
    set_widget_vline_char, set_widget_hline_char, set_widget_box_attr, bg_slot,
};
} // namespace

Dialog *new_dialog(WidgetScreen *screen, int x, int y, const char *title, const char *const *message, int rows,
                   const char *const *buttons, int button_count, chtype highlight, int separator, int box,
                   int shadow)
{
    if (!screen || !screen->window || rows <= 0 || button_count <= 0)
        return nullptr;
    // The full size of Dialog is passed so that the block has room for the members that follow the
    // Widget part.
    auto *dialog = static_cast<Dialog *>(new_widget(sizeof(Dialog), &DIALOG_FUNCTIONS));
    if (!dialog)
        return nullptr;
    set_widget_box_flag(dialog, box);
    dialog->parent = screen->window;
    // Both counts are stored before the first failure exit, because destroy_slot passes them on
    // when it frees the lines.
    dialog->message_rows = rows;
    dialog->button_count = button_count;
    int *message_align = nullptr;
    if (!convert_markup_lines(message, rows, &dialog->message_cells, &dialog->message_len, &message_align) ||
        !convert_markup_lines(buttons, button_count, &dialog->button_cells, &dialog->button_len,
                              &dialog->button_x)) {
        // message_x does not point to this array yet, so destroying the dialog would not release
        // it.
        free(message_align);
        destroy_widget(dialog);
        return nullptr;
    }
    // The buttons need their own lengths plus one cell between neighbours: lengths 4 and 6 give 1
    // + 4 + 6 = 11. The message counts as at least 10 cells wide.
    int message_width = 10, button_width = button_count - 1;
    for (int i = 0; i < rows; ++i)
        message_width = std::max(message_width, dialog->message_len[i]);
    for (int i = 0; i < button_count; ++i)
        button_width += dialog->button_len[i];
    // Reduced to 0 or 1 because it is added to the height as a number of rows.
    separator = separator ? 1 : 0;
    int border = dialog->border_size;
    dialog->box_height = rows + 2 * border + separator + 1;
    dialog->box_width = set_title(dialog, title, std::max(message_width, button_width) + 2 * border);

    // The alignment array becomes the column offsets of the lines.
    dialog->message_x = message_align;
    // Both names refer to one array; each alignment is read as an argument before its offset is
    // stored over it. The offsets count from inside the border, so draw_slot adds border_size to
    // them.
    for (int i = 0; i < rows; ++i)
        dialog->message_x[i] = justify_offset(dialog->box_width - 2 * border, dialog->message_len[i], message_align[i]);
    int start = (dialog->box_width - button_width) / 2;
    // What the conversion left in button_x is replaced by window columns. With lengths 4 and 6, a
    // border of 1 and a box 13 wide, start is (13 - 11) / 2 = 1, and the buttons land at columns 1
    // and 6.
    for (int i = 0; i < button_count; ++i) {
        dialog->button_x[i] = start;
        start += dialog->button_len[i] + border;
    }

    align_position(screen->window, &x, &y, dialog->box_width, dialog->box_height);
    if (!create_widget_windows(dialog, &dialog->window, &dialog->shadow_window, shadow, dialog->box_height, dialog->box_width, y, x, 0)) {
        destroy_widget(dialog);
        return nullptr;
    }
    dialog->accepts_focus = 1;
    dialog->current_button = 0;
    dialog->highlight = highlight;
    dialog->separator = separator;
    dialog->shadow = shadow;
    dialog->exit = EXIT_NEVER_ACTIVATED;
    // Registered last, so a dialog whose windows could not be made is never entered on the screen.
    register_widget(screen, WIDGET_DIALOG, dialog);
    return dialog;
}

// Returns the index of the chosen button, or -1 when the activation ends without a choice.
int activate_dialog(Dialog *dialog, const int *actions)
{
    curs_set(1);
    draw_slot(dialog, dialog->box);
    return run_activation(dialog, &dialog->exit, actions, true) ? dialog->result.int_value : -1;
}

void set_dialog(Dialog *dialog, chtype highlight, int separator, int box)
{
    set_dialog_highlight(dialog, highlight);
    set_dialog_separator(dialog, separator);
    set_dialog_box(dialog, box);
}

void set_dialog_highlight(Dialog *dialog, chtype highlight)
{
    dialog->highlight = highlight;
}

chtype get_dialog_highlight(Dialog *dialog)
{
    return dialog->highlight;
}

void set_dialog_separator(Dialog *dialog, int separator)
{
    dialog->separator = separator;
}

int get_dialog_separator(Dialog *dialog)
{
    return dialog->separator;
}

void set_dialog_box(Dialog *dialog, int box)
{
    set_widget_box_flag(dialog, box);
}

int get_dialog_box(Dialog *dialog)
{
    return dialog->box;
}
