#ifndef ZEM_SIMPLE_LOGGER_H
#define ZEM_SIMPLE_LOGGER_H

#include <ctime>
#include <string>

#include "Config.h"
#include "Logger.h"

// Writes every message, stamped, to the file named by "logfile" and echoes
// it to standard output by level unless the framed batch protocol is in use.
// File lines are buffered: they go out on flush, when the second of the stamp
// changes, when much is pending, and when the logger goes.
class SimpleLogger : public Logger
{
public:
    // The file must not exist yet: a run never takes over another run's
    // log, nor a link planted in its place.
    explicit SimpleLogger(Config *config);
    ~SimpleLogger() override;
    SimpleLogger(const SimpleLogger &) = delete;
    SimpleLogger &operator=(const SimpleLogger &) = delete;

    void log(const std::string &text, int level) override;
    void flush() override;
    void hold_echo(bool held) override;

private:
    bool echo_silenced();

    Config *config;
    int log_fd;
    std::string pending;
    std::time_t stamp_time;
    char stamp[32];
    unsigned long settings_seen;
    bool silenced;
    bool echo_held;
};

#endif
