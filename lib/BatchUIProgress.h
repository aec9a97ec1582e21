#ifndef ZEM_BATCH_UI_PROGRESS_H
#define ZEM_BATCH_UI_PROGRESS_H

#include "UIProgress.h"

class Config;

// Progress of a batch run: texts become log lines, positions are dropped.
class BatchUIProgress : public UIProgress
{
public:
    explicit BatchUIProgress(int level = 0, Config *config = nullptr) : level(level), config(config) {}

    // Level 0 (the stage) at log level 0, the current item at 10.
    void set_text(const std::string &text) override;
    void set_progress(int, int) override {}
    void poll() override {}

    int level;
    // Kept for the product layer; the batch texts do not depend on it.
    Config *config;
};

#endif
