#ifndef ZEM_OS_HELPER_H
#define ZEM_OS_HELPER_H

#include <string>

class Config;
class PackageHelper;

// What the program needs of the operating system: the detected distribution
// and vendor, the package helper, paths, files, directories and commands.
// Every failure is thrown as InstallerException.
class OSHelper
{
public:
    OSHelper() : distribution(0), vendor(0) {}
    virtual ~OSHelper() {}

    // Detects the system and prepares the package helper; called once, before
    // anything else but check_sup_arch and create_dest_dir.
    virtual void init(Config *config) = 0;

    // The short names double as the repository's vocabulary in package
    // conditions, so their spelling is fixed.
    virtual std::string get_distribution_name();
    virtual int get_distribution() { return distribution; }
    virtual std::string get_vendor_name();
    virtual int get_vendor() { return vendor; }

    // First and second level of the repository's package directories.
    virtual const char *get_os_family() = 0;
    virtual const char *get_arch() = 0;

    virtual PackageHelper *get_package_helper() = 0;
    virtual PackageHelper *get_package_helper() const = 0;

    virtual std::string get_absolute_path(const std::string &path) = 0;
    virtual std::string to_native_path(const std::string &path) = 0;
    virtual bool is_root() = 0;
    // Creates every directory above the last "/" of the path.
    virtual void create_dest_dir(const std::string &path) = 0;
    virtual void check_sup_arch() = 0;
    virtual void copy_file(const std::string &source, const std::string &destination) = 0;
    virtual void copy_dir(const std::string &source, const std::string &destination) = 0;
    // A missing file is no error.
    virtual void remove_file(const std::string &path) = 0;
    virtual void remove_dir(const std::string &path) = 0;
    virtual char get_path_separator() = 0;

    // Both return the program's exit status; the command line is split at
    // blanks, the vector is null-terminated with the program first.
    virtual int execute_command(const std::string &command_line, std::string &output, std::string &error_output) = 0;
    virtual int execute_command(const char *const arguments[], std::string &output, std::string &error_output) = 0;

protected:
    int distribution;
    int vendor;
};

#endif
