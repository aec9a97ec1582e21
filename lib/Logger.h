#ifndef ZEM_LOGGER_H
#define ZEM_LOGGER_H

#include <string>

// The run log's sink. Levels: 0-1 headlines and errors, 5 major steps,
// 10+ detail, 30 state names.
class Logger
{
public:
    virtual void log(const std::string &text, int level) = 0;
    virtual ~Logger() {}
    // Writes out what is buffered.
    virtual void flush() {}
    // While held, lines go to the log only: the full-screen mode owns the terminal.
    virtual void hold_echo(bool) {}
};

// Process-wide logger; null until the entry point has created the run log.
Logger *get_logger();
void set_logger(Logger *logger);
// Flushes the process logger, if there is one: before the process can be
// replaced, forked or killed by what it starts, and at every stage.
void flush_log();

#endif
