#ifndef ZEM_INSTALLER_EXCEPTION_H
#define ZEM_INSTALLER_EXCEPTION_H

#include <string>

// The one error type of the program: where (operation, source and line) for
// the log, message for the user. Deliberately not a std::exception.
class InstallerException
{
public:
    InstallerException(const std::string &where, const std::string &message)
        : where(where), message(message) {}
    virtual ~InstallerException() {}

    std::string where;
    std::string message;
};

// Navigation: no data, caught by type alone.
class UIBackException {};
class UIQuitException {};
class UIFailedQuitException {};

// "op at ../lib/Class:line" for the framework, "op at ZEMClass:line" for the
// product's classes.
std::string installer_where(const char *operation, const char *file, int line);

#define INSTALLER_EXCEPTION(operation, message) \
    InstallerException(installer_where(operation, __FILE__, __LINE__), (message))

#endif
