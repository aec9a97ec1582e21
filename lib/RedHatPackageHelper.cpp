/*
 * Connects the installer to librpm through a plug-in picked at run time: directories are searched
 * for a shared library, its interface version is checked, and RPM is then driven through the table
 * of functions it returns. Loading has to come first, since queries and transactions take that
 * table and then a single handler, created on first use and reused. While the plug-in works,
 * standard error goes to a temporary file. Success gives it back; failure moves the captured text
 * into the exception and discards the handler. Progress events return through a static callback
 * whose counters live at file scope.
 */
#include "RedHatPackageHelper.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Config.h"
#include "InstallerException.h"
#include "Logger.h"
#include "UIProgress.h"
#include "rpm.h"

namespace {

const char load_failed[] = "Failed to load rpm helper";

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

// Candidate names: librpmhinge-<anything>.so, where the part from the last
// "." is exactly ".so".
bool is_candidate_name(const std::string &name)
{
    const std::string prefix = "librpmhinge-";
    // Only the last dot counts: "librpmhinge-4.18.so" passes, while "librpmhinge-a.so.1" ends in
    // ".1" and is refused. The npos test must stay first, because substr(npos) would throw for a
    // name without a dot.
    std::string::size_type dot = name.rfind('.');
    return dot != std::string::npos && name.compare(0, prefix.size(), prefix) == 0 && name.substr(dot) == ".so";
}

// The group's write bit counts as well as everyone's: mode 0775 gives true, 0755 gives false.
bool writable_by_others(const struct stat &info)
{
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A plug-in found outside the plug-in directory runs as part of the program:
// it must belong to root or to us, and nobody else may change it or its
// directory (the directory of a symbolic link's target too).
bool owned_safely(const std::string &directory, const std::string &path)
{
    // With a null second argument realpath allocates the result, so it is copied and freed before
    // the checks that can return early.
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    std::string file(real);
    free(real);
    struct stat info, scanned, parent;
    // The parent is cut after its last slash: "/opt/x/a.so" gives "/opt/x/", and a file directly
    // under the root gives "/" instead of an empty path.
    if (stat(file.c_str(), &info) != 0 || stat(directory.c_str(), &scanned) != 0 ||
        stat(file.substr(0, file.rfind('/') + 1).c_str(), &parent) != 0)
        return false;
    return (info.st_uid == 0 || info.st_uid == geteuid()) && !writable_by_others(info) &&
           !writable_by_others(scanned) && !writable_by_others(parent);
}

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

// Packages of the current transaction, for the progress texts; they last
// from one transaction to the next, as the plug-in reports them.
int processed_count = 0;
int total_count = 0;
// Kept from the start event of a package, because the plug-in passes a null name with the progress
// events that follow.
std::string current_name;

}

RedHatPackageHelper::RedHatPackageHelper() : config(nullptr), op(nullptr), handler(nullptr)
{
}

// The handler must go here, in the body: the lib member closes the library only afterwards, and
// freeing the handler runs code inside that library.
RedHatPackageHelper::~RedHatPackageHelper()
{
    free_handler();
}

// A handler can only have come from op, so a non-null handler implies a usable table. The
// plug-in's own free also closes an open transaction set and ends a running capture.
void RedHatPackageHelper::free_handler()
{
    if (handler)
        op->rpm_free_handler(handler);
    handler = nullptr;
}

// Callers must call table() first: this uses op unchecked, and table() is what throws when no
// plug-in is loaded.
rpm_handler *RedHatPackageHelper::session(const char *operation)
{
    if (!handler)
        handler = op->rpm_new_handler();
    if (!handler)
        throw INSTALLER_EXCEPTION(operation, "Failed to create rpm_handler");
    return handler;
}

// The member is cleared before the call because rpm_error_handler frees the handler and then
// throws. Otherwise the destructor would free it a second time; now the next operation simply
// creates a new one.
void RedHatPackageHelper::fail(const char *message)
{
    rpm_handler *failed = handler;
    handler = nullptr;
    rpm_error_handler(message, op, failed);
}

void RedHatPackageHelper::end_capture()
{
    // During a capture the temporary file's descriptor holds the real standard error. The exchange
    // therefore comes before the close; closing first would lose it and leave descriptor 2 on the
    // temporary file.
    if (handler && handler->outFp) {
        op->swapfd(2, fileno(handler->outFp));
        std::fclose(handler->outFp);
        handler->outFp = nullptr;
    }
}

void RedHatPackageHelper::LibraryCloser::operator()(void *library) const
{
    if (void **log_arg = static_cast<void **>(dlsym(library, "_log_arg")))
        *log_arg = nullptr;
    dlclose(library);
}

void RedHatPackageHelper::init(Config *config)
{
    log_line("Function RedHatPackageHelper::init", 20);
    // The pointer is kept, not owned, and is read again by each dependency check, so the
    // configuration must outlive the use of this helper.
    this->config = config;
    load(config);
}

void RedHatPackageHelper::load(Config *config)
{
    // Loading again (the first state run once more) replaces the plug-in.
    free_handler();
    // The table lies inside the library closed on the next line. A null op is also how the code
    // below and table() recognise that nothing is loaded.
    op = nullptr;
    lib.reset();

    // A standalone repository has just one place to look; the fallback to the current directory
    // applies only to the other case.
    if (config->get_value("repository", false) == "standalone") {
        std::string directory = config->get_value("downloaddir", true) + "/installer/lib";
        scan_plugin_dir(directory, true);
        if (!op) {
            log_line("Failed to load rpm helper from " + directory, 20);
            throw INSTALLER_EXCEPTION("load", load_failed);
        }
        return;
    }
    std::string directory = config->get_value("libdir", true);
    scan_plugin_dir(directory, true);
    if (op)
        return;
    log_line("Failed to load rpm helper from " + directory, 20);
    scan_plugin_dir(".", false);
    if (!op) {
        log_line("Failed to load rpm helper from .", 20);
        throw INSTALLER_EXCEPTION("load", load_failed);
    }
}

// Reports its result through op, which stays null when the directory cannot be opened or no
// candidate fits. Candidates come in the order readdir returns them, which is not sorted, so with
// several usable plug-ins the first one met wins.
void RedHatPackageHelper::scan_plugin_dir(const std::string &directory, bool trusted)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir)
        return;
    while (struct dirent *entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        // The slash matters even for ".": dlopen takes a name containing a slash as a path and
        // does not search the library directories for it.
        std::string path = directory + "/" + name;
        struct stat info;
        // stat follows symbolic links, so a link to a regular file is a candidate too.
        if (!is_candidate_name(name) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!trusted && !owned_safely(directory, path)) {
            log_line("Unsafe owner or permissions, skipped '" + path + "'", 20);
            continue;
        }
        try_load_plugin(path);
        if (op)
            return;
    }
}

void RedHatPackageHelper::try_load_plugin(const std::string &path)
{
    lib.reset(dlopen(path.c_str(), RTLD_LAZY));
    if (!lib) {
        // dlerror clears the error as it returns it and may return null, so it is called once and
        // its result kept.
        const char *error = dlerror();
        log_line("Failed to load `" + path + "`: " + (error ? error : ""), 20);
        return;
    }
    auto get_op = reinterpret_cast<get_rpm_op_func>(dlsym(lib.get(), "get_rpm_op"));
    if (!get_op) {
        log_line("Warning: no get_rpm_op found in " + path, 20);
        lib.reset();
        return;
    }
    op = get_op();
    // Only the version field is read until it matches, since the layout of the remaining table
    // depends on it.
    if (!op || op->version != RPMHINGE_INTERFACE_VERSION) {
        lib.reset();
        log_line("Incorrect version, skipped '" + path + "'", 20);
        // The table went away with the library, and a leftover pointer would make scan_plugin_dir
        // stop as if this candidate had loaded.
        op = nullptr;
        return;
    }
    // dlsym returns the address of the plug-in's variable, not its value, hence the extra level of
    // pointer here and for _log_arg. A plug-in lacking either symbol is still used.
    if (auto log_fp = static_cast<LOG_FUNCTION_PTR *>(dlsym(lib.get(), "_log_fp")))
        *log_fp = plugin_log_callback;
    else
        log_line("Unable to find _log_fp, logging skipped", 20);
    if (auto log_arg = static_cast<void **>(dlsym(lib.get(), "_log_arg")))
        *log_arg = get_logger();
    else
        log_line("Unable to find _log_arg, logging skipped", 20);
    log_line("Using rpm wraper: " + path, 20);
}

void RedHatPackageHelper::plugin_log_callback(void *arg, const char *text)
{
    if (arg)
        static_cast<Logger *>(arg)->log(std::string("*** ") + text, 20);
}

rpm_op *RedHatPackageHelper::table(const char *operation) const
{
    // Only reachable when a failed load was not taken as the end of the run.
    if (!op)
        throw INSTALLER_EXCEPTION(operation, load_failed);
    return op;
}

void RedHatPackageHelper::rpm_error_handler(const char *message, rpm_op *op, rpm_handler *handler)
{
    std::string text = std::string(message) + ":\n";
    // After the exchange outFp reads the captured text again. Clearing outFp below keeps the
    // plug-in's free functions from exchanging the descriptors once more.
    if (handler->outFp) {
        op->swapfd(2, fileno(handler->outFp));
        // The seek also writes out what the plug-in still buffers.
        fseek(handler->outFp, 0, SEEK_SET);
        char buffer[4095];
        size_t count;
        while ((count = fread(buffer, 1, sizeof buffer, handler->outFp)) > 0)
            text.append(buffer, count);
        fclose(handler->outFp);
        handler->outFp = nullptr;
    }
    op->rpm_free_transaction(handler);
    op->rpm_free_handler(handler);
    throw INSTALLER_EXCEPTION("rpm_error_handler", text);
}

// Appends to versions and returns whether it holds anything, so entries the caller left in it
// count too. A package that is not installed gives code 1, which is no error; other non-zero codes
// end in fail(), which throws.
bool RedHatPackageHelper::get_installed_package_versions(const PackageItem &package,
                                                         std::vector<VersionRelease> &versions, bool)
{
    rpm_op *op = table("get_installed_package_versions");
    rpm_handler *h = session("get_installed_package_versions");
    // The handler's list keeps what earlier queries appended.
    const int before = h->rpmlist.nCount;
    int result = op->rpm_get_inst_pkgs_info(h, package.name.c_str(), nullptr);
    if (result == 0) {
        const rpmList &list = h->rpmlist;
        // If an earlier query left 2 entries and this one finds 1, before is 2 and only index 2 is
        // copied.
        for (int i = before; i < list.nCount; ++i) {
            VersionRelease version;
            version.version = list.pkg[i].ver;
            version.release = list.pkg[i].rel;
            versions.push_back(version);
        }
    } else if (result != 1) {
        std::string message = "Failed to get installed versions of the package '" + package.name + "'";
        if (result == -2)
            message += " - out of memory";
        else if (result != -1)
            message = "Unknown rpm_get_inst_pkgs_info return code " + std::to_string(result);
        fail(message.c_str());
    }
    end_capture();
    return !versions.empty();
}

void RedHatPackageHelper::install_packages(std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                                           std::vector<PackageItem> &resolve, UIProgress *total_progress,
                                           UIProgress *package_progress, bool test)
{
    log_line("Function RedHatPackageHelper::install_packages\n", 20);
    total_progress->set_progress(0, 0);
    package_progress->set_progress(0, 0);
    // These point into the items' own strings. The plug-in also hands the file name pointers to
    // librpm as element keys and reads them back later, so the three lists must stay unchanged
    // until the transaction is freed.
    std::vector<char *> files;
    for (std::vector<PackageItem> *list : {&install, &upgrade, &resolve})
        for (PackageItem &item : *list)
            files.push_back(item.file.data());
    // The plug-in counts the files up to this null entry.
    files.push_back(nullptr);

    rpm_op *op = table("install_packages");
    rpm_handler *h = session("install_packages");
    try {
        total_progress->set_text("Reading packages");
        package_progress->set_text("");
        if (op->rpm_read_packages(h, files.data()) != 0)
            throw INSTALLER_EXCEPTION("install_packages", "Failed to read packages");
        // Plain installs go in first with 0, then upgrades with 1. The last argument makes the
        // plug-in pass over a file whose installed version is the same or newer, and that still
        // returns 0. The resolve files are only read so far; rpm_setup_transaction offers the read
        // files not yet added as plain installs.
        for (int upgrading = 0; upgrading <= 1; ++upgrading)
            for (const PackageItem &item : upgrading ? upgrade : install)
                if (op->rpm_trans_add_package(h, item.file.c_str(), upgrading, 1) != 0)
                    throw INSTALLER_EXCEPTION("install_packages",
                                              "Failed to add package '" + item.file + "' to transaction");
        total_progress->set_text("Setting up transaction");
        if (op->rpm_setup_transaction(h) != 0)
            throw INSTALLER_EXCEPTION("install_packages", "Failed to setup transaction");
        // The plug-in registers this object's address as callback data, so it must live through
        // both the check and the run.
        CProgressData progress{install_progress_callback, total_progress, package_progress};
        check_dependencies(op, h, &progress, "install_packages");
        if (!test) {
            total_progress->set_text("Installing packages");
            // The packages' scriptlets may read the log, and librpm may not come back.
            flush_log();
            // The 1 lets librpm replace the same or a newer installed version and overwrite
            // conflicting files; erasing passes 0.
            if (op->rpm_run_transaction(h, 1, &progress) != 0)
                throw INSTALLER_EXCEPTION("install_packages", "Failed to run transaction");
        }
    } catch (const InstallerException &e) {
        // The steps above throw to get here with their message. fail() adds the captured standard
        // error, frees the handler and throws anew, so the code after the try block runs only on
        // success.
        fail(e.message.c_str());
    }
    // After a successful run the plug-in has already closed the set, and this just clears its
    // marks. After a test it also drops the unused set and gives standard error back.
    op->rpm_free_transaction(h);
}

void RedHatPackageHelper::check_dependencies(rpm_op_s *op, rpm_handler_s *handler, CProgressData *progress,
                                             const char *operation)
{
    // Any non-empty value skips the check, even "0".
    if (!config->get_value("nodeps", true).empty())
        return;
    UIProgress *total_progress = static_cast<UIProgress *>(progress->progress_total);
    UIProgress *package_progress = static_cast<UIProgress *>(progress->progress_package);
    total_progress->set_text("Checking dependencies");
    package_progress->set_text("");
    package_progress->set_progress(0, 0);
    // More than a check: to solve a problem the plug-in may add further packages from the files it
    // has read, so this has to precede the run.
    if (op->rpm_check_deps(handler, progress) != 0)
        throw INSTALLER_EXCEPTION(operation, "Dependency check failed");
}

void RedHatPackageHelper::uninstall_packages(std::vector<PackageItem> &packages, UIProgress *total_progress,
                                             UIProgress *package_progress, bool test)
{
    log_line("Function RedHatPackageHelper::uninstall_packages\n", 20);
    rpm_op *op = table("uninstall_packages");
    rpm_handler *h = session("uninstall_packages");
    try {
        // A name that matches nothing adds nothing; only a database that
        // cannot be opened fails here.
        for (const PackageItem &item : packages)
            if (op->rpm_trans_add_package_for_erase(h, item.name.c_str()) == -1)
                throw INSTALLER_EXCEPTION("uninstall_packages",
                                          "Failed to add package '" + item.name + "' to transaction for erase");
        CProgressData progress{install_progress_callback, total_progress, package_progress};
        check_dependencies(op, h, &progress, "uninstall_packages");
        if (!test) {
            total_progress->set_text("Uninstalling packages");
            flush_log();
            if (op->rpm_run_transaction(h, 0, &progress) != 0)
                throw INSTALLER_EXCEPTION("uninstall_packages", "Failed to run transaction");
        }
    } catch (const InstallerException &e) {
        fail(e.message.c_str());
    }
    op->rpm_free_transaction(h);
}

// Serves installs and erasures alike. The type and inprogress pair tells four events apart: start
// and progress of the preparation, then start and progress of one package.
void RedHatPackageHelper::install_progress_callback(void *progress_total, void *progress_package, int type,
                                                    int inprogress, const char *name, const char *,
                                                    unsigned long amount, unsigned long total)
{
    UIProgress *total_progress = static_cast<UIProgress *>(progress_total);
    UIProgress *package_progress = static_cast<UIProgress *>(progress_package);
    if (type == ROT_PREPARE && inprogress == 0) {
        processed_count = 0;
        total_count = static_cast<int>(total);
    } else if (type == ROT_PREPARE) {
        package_progress->set_text("Preparing");
        package_progress->set_progress(static_cast<int>(amount), static_cast<int>(total));
        // Replaces the count from the start event, which covers install elements only and is
        // therefore 0 for a pure erasure.
        total_count = static_cast<int>(total);
    } else if (type == ROT_INSTALL && inprogress == 0) {
        ++processed_count;
        total_progress->set_text("Processing " + std::to_string(processed_count) + " package of " +
                                 std::to_string(total_count));
        total_progress->set_progress(processed_count, total_count);
        current_name = name ? name : "";
        package_progress->set_text(current_name);
        package_progress->set_progress(0, 1);
    } else if (type == ROT_INSTALL) {
        package_progress->set_progress(static_cast<int>(amount), static_cast<int>(total));
        // A package with nothing to unpack reports a total of 0.
        if (total == 0) {
            package_progress->set_text(current_name);
            return;
        }
        // Dividing as doubles keeps the fraction, and the cast then cuts it off: 2 of 3 shows 66%.
        // The plug-in caps amount at total, so the result stays within 100.
        int percent = static_cast<int>(static_cast<double>(amount) / static_cast<double>(total) * 100.0);
        package_progress->set_text(current_name + " (" + std::to_string(percent) + "%)");
    }
}
