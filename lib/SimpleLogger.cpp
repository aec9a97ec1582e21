#include "SimpleLogger.h"

#include <ctime>
#include <iostream>

#include "InstallerException.h"

SimpleLogger::SimpleLogger(Config *config) : config(config)
{
    if (config->get_value("batch_mode", false) != "kqup2date")
        std::cout << "Using log file '" << config->get_value("logfile", true) << "'" << std::endl;

    std::string file = config->get_value("logfile", true);
    log_stream.open(file.c_str(), std::ios::out | std::ios::trunc);
    if (!log_stream.is_open())
        throw INSTALLER_EXCEPTION("SimpleLogger", "Failed to open '" + file + "'");
}

void SimpleLogger::log(const std::string &text, int level)
{
    if (level <= config->get_verbose_level() && config->get_value("batch_mode", false) != "kqup2date")
        std::cout << text << std::endl;

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%D %T", &local);
    log_stream << stamp << '\t' << text << std::endl;
}
