#ifndef ZEM_FAKE_UI_PROGRESS_H
#define ZEM_FAKE_UI_PROGRESS_H

#include "UIProgress.h"

// Handed out for a level that has no display, so callers never test for null.
class FakeUIProgress : public UIProgress
{
public:
    void set_text(const std::string &) override {}
    void set_progress(int, int) override {}
    void poll() override {}
};

#endif
