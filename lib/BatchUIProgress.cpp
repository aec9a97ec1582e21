/*
 * Turns progress texts into log lines, indented by level; empty texts are dropped.
 */
#include "BatchUIProgress.h"

#include "Logger.h"

void BatchUIProgress::set_text(const std::string &text)
{
    if (text.empty())
        return;
    if (level == 0)
        get_logger()->log("\t> " + text, 0);
    else
        get_logger()->log("\t\t- " + text, 10);
}
