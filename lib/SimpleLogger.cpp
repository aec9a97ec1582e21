#include "SimpleLogger.h"

#include <cerrno>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include "InstallerException.h"
#include "VisibleText.h"

namespace {

// Past this much the lines go out without waiting for the next flush.
const std::string::size_type pending_limit = 64 * 1024;

}

SimpleLogger::SimpleLogger(Config *config)
    : config(config), log_fd(-1), stamp_time(-1), stamp(), settings_seen(config->get_change_count() - 1),
      silenced(false), echo_held(false)
{
    if (!echo_silenced())
        std::cout << "Using log file '" << visible_text(config->get_value("logfile", true)) << "'" << std::endl;

    std::string file = config->get_value("logfile", true);
    // Not for other users to read: the log names hosts, paths and accounts.
    log_fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (log_fd < 0)
        throw INSTALLER_EXCEPTION("SimpleLogger", "Failed to open '" + file + "'");
}

SimpleLogger::~SimpleLogger()
{
    flush();
    close(log_fd);
}

bool SimpleLogger::echo_silenced()
{
    if (settings_seen != config->get_change_count()) {
        settings_seen = config->get_change_count();
        silenced = config->get_value("batch_mode", false) == "kqup2date";
    }
    return silenced;
}

void SimpleLogger::log(const std::string &message, int level)
{
    // Lines carry names and messages from outside, which a terminal that
    // shows the echo or the log must not act on.
    const std::string text = visible_text(message);
    // Standard output may be read live by a calling program.
    if (level <= config->get_verbose_level() && !echo_held && !echo_silenced()) {
        std::cout << text << '\n';
        std::cout.flush();
    }

    std::time_t now = std::time(nullptr);
    if (now != stamp_time) {
        // The lines of an earlier second go out before the first of a new one.
        flush();
        std::tm local;
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%D %T", &local);
        stamp_time = now;
    }
    pending += stamp;
    pending += '\t';
    pending += text;
    pending += '\n';
    if (pending.size() >= pending_limit)
        flush();
}

void SimpleLogger::hold_echo(bool held)
{
    echo_held = held;
}

void SimpleLogger::flush()
{
    const char *data = pending.data();
    std::string::size_type left = pending.size();
    while (left > 0) {
        ssize_t written = write(log_fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A full disk loses the lines; the run goes on.
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::string::size_type>(written);
    }
    pending.clear();
}
