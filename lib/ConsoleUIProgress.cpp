/*
 * Shows the text and position of one bar and lets the user cancel while the caller keeps working,
 * by reading at most one key per poll. Updates store their value first, then let the owner rebuild
 * the window if the terminal size changed, then draw, so that a rebuild can restore the bar from
 * the stored values through attach(). The cancel question is one static dialog shared by all bars;
 * it is drawn again after each bar so that it stays in front.
 */
#include "ConsoleUIProgress.h"

#include "ConsoleUIHelper.h"
#include "Dialog.h"
#include "FloatSlider.h"
#include "InstallerException.h"
#include "Label.h"
#include "Logger.h"
#include "Markup.h"
#include "VisibleText.h"
#include "Widget.h"
#include "WidgetKeys.h"

Dialog *ConsoleUIProgress::cancel_dialog = nullptr;

namespace {

const chtype highlight = A_REVERSE | COLOR_PAIR(2);

void draw(Widget *widget)
{
    widget->functions->draw(widget, widget->box);
}

// Null is accepted because a screen may have no widget that can take the focus.
void mark_focused(Widget *widget)
{
    if (!widget)
        return;
    curs_set(1);
    widget->has_focus = 1;
    widget->functions->focus(widget);
}

}

ConsoleUIProgress::ConsoleUIProgress(ConsoleUIHelper *window_owner, Label *text_label, FloatSlider *slider,
                                     WidgetScreen *progress_screen, WidgetScreen *shadow_screen)
    : window_owner(window_owner), progress_screen(progress_screen), shadow_screen(shadow_screen),
      text_label(text_label), slider(slider), last_done(0), last_total(0)
{
}

void ConsoleUIProgress::set_text(const std::string &text)
{
    if (text == last_text)
        return;
    // Stored before fit_window(), since a window rebuilt there is filled from last_text.
    last_text = text;
    fit_window(false);
    show_text();
    get_logger()->log("\t>" + text, 40);
}

void ConsoleUIProgress::show_text()
{
    if (!text_label)
        return;
    // File and component names from the repository, shown as they are.
    std::string line = "<C>" + visible_markup(last_text);
    const char *lines[] = {line.c_str()};
    set_label_message(text_label, lines, 1);
    draw(text_label);
    // The question stays in front of the bars.
    if (cancel_dialog)
        draw(cancel_dialog);
}

void ConsoleUIProgress::set_progress(int done, int total)
{
    if (done == last_done)
        return;
    // Measured from the last drawn position, so small steps add up: with a total of 200 and 10
    // drawn, 12 gives -1 and is skipped, 13 gives -1.5 and is drawn. A position that falls back by
    // more than one per cent is drawn too.
    double moved = 100.0 * (last_done - done) / static_cast<double>(total);
    if (!(moved > 1 || moved < -1))
        return;
    last_done = done;
    last_total = total;
    fit_window(false);
    show_progress();
}

void ConsoleUIProgress::show_progress()
{
    if (!slider)
        return;
    set_float_slider(slider, 0, last_total, last_done, slider->box);
    draw(slider);
    if (cancel_dialog)
        draw(cancel_dialog);
}

void ConsoleUIProgress::poll()
{
    // A window that could not be had at a small size reads no key: only the
    // terminal's size tells that it can be built again.
    fit_window(false);
    Widget *widget = cancel_dialog;
    if (widget) {
        mouse_grab_widget = widget;
        draw(widget);
    } else {
        widget = get_focus_current(progress_screen);
    }
    if (!widget)
        return;
    mark_focused(widget);
    // Without the delay the read returns -1 at once when no key waits. The window is set back to
    // blocking for whoever reads it next.
    nodelay(widget->input_window, TRUE);
    int key = read_key(widget);
    nodelay(widget->input_window, FALSE);
    mouse_grab_widget = nullptr;
    if (key == -1)
        return;
    // Nothing may use widget after this: the rebuild can replace it together with the question.
    if (key == KEY_RESIZE) {
        fit_window(true);
        return;
    }

    if (!cancel_dialog) {
        if (key == KEY_ENTER || key == KEY_CLICKED || key == ' ' || key == 27)
            open_cancel_question(1);
        return;
    }
    if (key == KEY_MOUSE)
        return;
    // A click counts as ENTER on the button that is current in the dialog.
    if (key == KEY_CLICKED)
        key = KEY_ENTER;
    Dialog *dialog = cancel_dialog;
    dialog->functions->inject(dialog, key);
    draw(dialog);
    // ESC and No (button 1) both carry on. Yes (button 0) closes the question before throwing, so
    // the shared pointer is null again when the exception leaves. With any other exit type the
    // question stays open for the next poll.
    if (dialog->exit_type == EXIT_ESCAPE || (dialog->exit_type == EXIT_NORMAL && dialog->result.int_value == 1)) {
        close_cancel_question();
    } else if (dialog->exit_type == EXIT_NORMAL && dialog->result.int_value == 0) {
        close_cancel_question();
        throw UIQuitException();
    }
}

void ConsoleUIProgress::refresh()
{
    if (shadow_screen)
        refresh_widget_screen(shadow_screen);
    refresh_widget_screen(progress_screen);
}

void ConsoleUIProgress::attach(Label *text, FloatSlider *bar, WidgetScreen *screen, WidgetScreen *shadow)
{
    text_label = text;
    slider = bar;
    progress_screen = screen;
    shadow_screen = shadow;
    if (!last_text.empty())
        show_text();
    // A bar never moved shows its start already.
    if (last_done != 0)
        show_progress();
}

void ConsoleUIProgress::fit_window(bool resized)
{
    if (!window_owner)
        return;
    // Remembered before the rebuild destroys the question, so that it comes back with the same
    // button selected; -1 means none was open.
    int button = cancel_dialog ? cancel_dialog->current_button : -1;
    if (resized)
        window_owner->rebuild_progress_window();
    else
        window_owner->fit_progress_window();
    // The question went with the old window and is asked again in the new one.
    if (button >= 0 && !cancel_dialog && progress_screen)
        open_cancel_question(button);
}

void ConsoleUIProgress::open_cancel_question(int button)
{
    const char *message[] = {"<C> Cancel download? "};
    const char *buttons[] = {"[ Yes ]", "[ No ]"};
    Dialog *dialog = new_dialog(progress_screen, CENTER, CENTER, "<C><#RT></9> Warning <!9><#LT>", message, 1,
                                buttons, 2, highlight, 1, 1, 1);
    // cancel_dialog stays null here, so a later key can try to open the question again.
    if (!dialog)
        return;
    dialog->current_button = button;
    set_background_markup(dialog, "</57>");
    draw(dialog);
    cancel_dialog = dialog;
}

void ConsoleUIProgress::close_cancel_question()
{
    destroy_widget(cancel_dialog);
    cancel_dialog = nullptr;
    // Repaints what the dialog covered before the focus goes back to the window's own widget.
    refresh_widget_screen(progress_screen);
    mark_focused(get_focus_current(progress_screen));
}
