#ifndef ZEM_CONSOLE_UI_PROGRESS_H
#define ZEM_CONSOLE_UI_PROGRESS_H

#include <string>

#include "UIProgress.h"

class ConsoleUIHelper;
struct Dialog;
struct FloatSlider;
struct Label;
struct WidgetScreen;

// One bar of a full-screen progress window with its text line. The widgets
// and screens belong to the window; copies share them. The window is built
// again after a terminal resize, the bars stay, as callers hold them.
class ConsoleUIProgress : public UIProgress
{
public:
    ConsoleUIProgress(ConsoleUIHelper *window_owner, Label *text_label, FloatSlider *slider,
                      WidgetScreen *progress_screen, WidgetScreen *shadow_screen);

    // Redraws and logs only a text that differs from the last one.
    void set_text(const std::string &text) override;
    // Redraws only when the position moved by more than one per cent of the
    // total since the last redraw.
    void set_progress(int done, int total) override;
    // Never waits for a key: ENTER, SPACE, ESC or a click opens "Cancel
    // download?", whose Yes throws UIQuitException. A terminal resize has the
    // window built again for the new size, an open question with it.
    void poll() override;
    // Draws the window again, for instance over a screen that was shown on top.
    void refresh();
    // Moves the bar onto the widgets of a rebuilt window (null when none could
    // be had) and shows its last text and position there.
    void attach(Label *text, FloatSlider *bar, WidgetScreen *screen, WidgetScreen *shadow);

    // The open cancel question, shared by every bar; null while none is open.
    static Dialog *cancel_dialog;

    ConsoleUIHelper *window_owner;
    WidgetScreen *progress_screen;
    WidgetScreen *shadow_screen;
    Label *text_label;
    FloatSlider *slider;
    std::string last_text;
    int last_done;
    int last_total;

private:
    void show_text();
    // The window built again when the terminal was resized (or, without
    // resized, when its size is not the one the window was built for).
    void fit_window(bool resized);
    void show_progress();
    void open_cancel_question(int button);
    void close_cancel_question();
};

#endif
