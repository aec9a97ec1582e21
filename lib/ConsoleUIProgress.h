#ifndef ZEM_CONSOLE_UI_PROGRESS_H
#define ZEM_CONSOLE_UI_PROGRESS_H

#include <string>

#include "UIProgress.h"

struct Dialog;
struct FloatSlider;
struct Label;
struct WidgetScreen;

// One bar of a full-screen progress window with its text line. The widgets
// and screens belong to the window; copies share them.
class ConsoleUIProgress : public UIProgress
{
public:
    ConsoleUIProgress(Label *text_label, FloatSlider *slider, WidgetScreen *progress_screen,
                      WidgetScreen *shadow_screen);

    // Redraws and logs only a text that differs from the last one.
    void set_text(const std::string &text) override;
    // Redraws only when the position moved by more than one per cent of the
    // total since the last redraw.
    void set_progress(int done, int total) override;
    // Never waits for a key: ENTER, SPACE, ESC or a click opens "Cancel
    // download?", whose Yes throws UIQuitException.
    void poll() override;
    // Draws the window again, for instance over a screen that was shown on top.
    void refresh();

    // The open cancel question, shared by every bar; null while none is open.
    static Dialog *cancel_dialog;

    WidgetScreen *progress_screen;
    WidgetScreen *shadow_screen;
    Label *text_label;
    FloatSlider *slider;
    std::string last_text;
    int last_done;

private:
    void open_cancel_question();
    void close_cancel_question();
};

#endif
