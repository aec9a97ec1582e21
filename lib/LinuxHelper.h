#ifndef ZEM_LINUX_HELPER_H
#define ZEM_LINUX_HELPER_H

#include <functional>
#include <string>

#include "OSHelper.h"
#include "RedHatPackageHelper.h"

struct utsname;

// The operating-system services on Linux: distribution detection from the
// release files, files and directories, and commands run as child processes.
class LinuxHelper : public OSHelper
{
public:
    using UnameFunction = std::function<int(struct utsname *)>;

    LinuxHelper();
    // For tests: the system files are read below system_root, and the
    // machine name comes from uname_function.
    LinuxHelper(const std::string &system_root, UnameFunction uname_function);
    ~LinuxHelper() override {}

    // Detects the system (detect_system), then initialises the package helper.
    void init(Config *config) override;
    // Hardware type, vendor and distribution, each logged.
    void detect_system();

    const char *get_os_family() override { return "linux"; }
    const char *get_arch() override { return hardware_type.c_str(); }
    PackageHelper *get_package_helper() override { return &package_helper; }
    PackageHelper *get_package_helper() const override { return &package_helper; }

    std::string get_absolute_path(const std::string &path) override;
    std::string to_native_path(const std::string &path) override { return path; }
    bool is_root() override;
    void create_dest_dir(const std::string &path) override;
    void check_sup_arch() override;
    void copy_file(const std::string &source, const std::string &destination) override;
    void copy_dir(const std::string &source, const std::string &destination) override;
    void remove_file(const std::string &path) override;
    void remove_dir(const std::string &path) override;
    char get_path_separator() override { return '/'; }

    int execute_command(const std::string &command_line, std::string &output, std::string &error_output) override;
    int execute_command(const char *const arguments[], std::string &output, std::string &error_output) override;

    // Links directory/<last component of source> to source.
    virtual void create_sym_link(const std::string &source, const std::string &directory);
    void chmod_x(const std::string &path);
    void get_cpu_info(bool &more_than_one, bool &intel);

protected:
    const char *get_hardware_type();
    void detect_vendor();
    void detect_distribution();

private:
    std::string system_file(const char *path) const;

    // Owned here; the installer and the repository borrow it.
    mutable RedHatPackageHelper package_helper;
    std::string hardware_type;
    std::string system_root;
    UnameFunction uname_function;
};

#endif
