#ifndef ZEM_RED_HAT_PACKAGE_HELPER_H
#define ZEM_RED_HAT_PACKAGE_HELPER_H

#include <memory>
#include <string>

#include "PackageHelper.h"

struct rpm_op_s;
struct rpm_handler_s;
struct CProgressData;

// The package helper that finds, loads and drives the RPM access plug-in.
// The plug-in stays loaded until the helper is destroyed or loaded anew.
class RedHatPackageHelper : public PackageHelper
{
public:
    RedHatPackageHelper();
    ~RedHatPackageHelper() override;
    RedHatPackageHelper(const RedHatPackageHelper &) = delete;
    RedHatPackageHelper &operator=(const RedHatPackageHelper &) = delete;

    bool get_installed_package_versions(const PackageItem &package, std::vector<VersionRelease> &versions,
                                        bool flag) override;
    void install_packages(std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                          std::vector<PackageItem> &resolve, UIProgress *total_progress,
                          UIProgress *package_progress, bool test) override;
    void uninstall_packages(std::vector<PackageItem> &packages, UIProgress *total_progress,
                            UIProgress *package_progress, bool test = false) override;
    void init(Config *config) override;

    // The plug-in's log sink; arg is the process logger, or null to drop the line.
    static void plugin_log_callback(void *arg, const char *text);
    // The plug-in's progress sink; the two objects are the UIProgress of the
    // whole transaction and of the current package.
    static void install_progress_callback(void *progress_total, void *progress_package, int type, int inprogress,
                                          const char *name, const char *summary, unsigned long amount,
                                          unsigned long total);

protected:
    void load(Config *config);
    // Tries the plug-in candidates of one directory until one loads. Only
    // candidates that nobody else can have put there are taken from a
    // directory that is not trusted.
    void scan_plugin_dir(const std::string &directory, bool trusted);
    void try_load_plugin(const std::string &path);

private:
    // Clears the plug-in's logger before closing, so that a library that stays
    // mapped never keeps a pointer to it.
    struct LibraryCloser
    {
        void operator()(void *library) const;
    };

    rpm_op_s *table(const char *operation) const;
    // The one handler of the run, created on first use; it keeps its
    // transaction set, and so the open database, from one query to the next.
    rpm_handler_s *session(const char *operation);
    void free_handler();
    // Hands the handler to the error routine, which frees it.
    [[noreturn]] void fail(const char *message);
    // Gives standard error back after a query; the handler's set stays open.
    void end_capture();
    // Unless the setting "nodeps" turns it off.
    void check_dependencies(rpm_op_s *op, rpm_handler_s *handler, CProgressData *progress, const char *operation);
    [[noreturn]] static void rpm_error_handler(const char *message, rpm_op_s *op, rpm_handler_s *handler);

    Config *config;
    rpm_op_s *op;
    std::unique_ptr<void, LibraryCloser> lib;
    rpm_handler_s *handler;
};

#endif
