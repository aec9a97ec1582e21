#ifndef ZEM_UI_PROGRESS_H
#define ZEM_UI_PROGRESS_H

#include <string>

// One level of a long operation's progress display. The user interface owns
// every object it hands out; callers never delete one.
class UIProgress
{
public:
    virtual void set_text(const std::string &text) = 0;
    virtual void set_progress(int done, int total) = 0;
    // May throw UIQuitException when the user cancels.
    virtual void poll() = 0;
    virtual ~UIProgress() {}
};

#endif
