#ifndef ZEM_SIMPLE_LOGGER_H
#define ZEM_SIMPLE_LOGGER_H

#include <fstream>

#include "Config.h"
#include "Logger.h"

// Writes every message, stamped, to the file named by "logfile" and echoes
// it to standard output by level unless the framed batch protocol is in use.
class SimpleLogger : public Logger
{
public:
    explicit SimpleLogger(Config *config);
    void log(const std::string &text, int level) override;

private:
    Config *config;
    std::ofstream log_stream;
};

#endif
