/*
 * Holds the process's one logger pointer without owning it; replacing it deletes nothing.
 */
#include "Logger.h"

namespace {
Logger *process_logger = nullptr;
}

Logger *get_logger()
{
    return process_logger;
}

void set_logger(Logger *logger)
{
    process_logger = logger;
}

void flush_log()
{
    if (process_logger)
        process_logger->flush();
}
