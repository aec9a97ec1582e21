// Installs and then erases the same set of small packages through the RPM
// access plug-in and through rpm -i / rpm -e, on one private database, and
// prints the time ratio plug-in / rpm.
#include "RpmDatabase.h"
#include "rpm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <glob.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Opens the plug-in that was built with the benchmark and returns the table of operations its
// get_rpm_op entry point hands out. The library handle is left open on purpose, because the
// returned pointer leads into the loaded library and is used for the whole run.
rpm_op *load_plugin()
{
    glob_t found;
    // glob also returns non-zero when nothing matches, so past this test gl_pathv[0] exists. With
    // several matches the first in sorted order is loaded.
    if (glob(ZEM_BINARY_DIR "/lib/librpmhinge-*.so", 0, nullptr, &found) != 0)
        throw std::runtime_error("no plug-in in " ZEM_BINARY_DIR "/lib");
    // RTLD_NOW resolves all symbols at load time, so none is looked up for the first time inside a
    // timed round.
    void *library = dlopen(found.gl_pathv[0], RTLD_NOW);
    globfree(&found);
    auto get = library ? reinterpret_cast<get_rpm_op_func>(dlsym(library, "get_rpm_op")) : nullptr;
    // _log_fp is a variable in the library that holds a function pointer, so dlsym gives the
    // address of that variable. Storing through it below installs a logger that drops every
    // message, which keeps log output out of the timing.
    auto *log = library ? static_cast<LOG_FUNCTION_PTR *>(dlsym(library, "_log_fp")) : nullptr;
    if (!get || !log)
        throw std::runtime_error("cannot load the plug-in");
    *log = [](void *, const char *) {};
    return get();
}

// Builds the packages on every core; each worker has a build tree of its own.
std::vector<std::string> build_packages(const RpmDatabase &db, const TempDir &dir, int count)
{
    // Sized before the threads start: each worker writes only its own elements, so no lock is
    // needed, and the results keep index order.
    std::vector<std::string> files(count);
    // hardware_concurrency may return 0 when the number is unknown; at least one worker is needed.
    const int workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; w++)
        threads.emplace_back([&, w] {
            const std::string workdir = dir.path() + "/worker" + std::to_string(w);
            // Worker w takes every workers-th package from w on: with 10 packages and 4 workers,
            // worker 1 builds 1, 5 and 9.
            for (int i = w; i < count; i += workers) {
                const std::string name = "bench" + std::to_string(i);
                files[i] = RpmBuilder(name).file(db.root() + "/" + name + "/data", name + "\n").build(workdir);
            }
        });
    // The threads write into locals of this function, so all must end before it returns.
    for (std::thread &thread : threads)
        thread.join();
    return files;
}

// Turns a failed step into an exception that main reports, so a round that broke off never yields
// a time.
void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what + " failed");
}

// Times one install and one erase through the plug-in. The database ends the round without the
// packages, which lets the next round install the same files again.
double plugin_round(rpm_op *op, std::vector<std::string> &files, const std::vector<std::string> &names)
{
    const auto start = Clock::now();
    rpm_handler *h = op->rpm_new_handler();
    std::vector<char *> argv;
    for (std::string &file : files)
        argv.push_back(file.data());
    // The list is passed without a length, so the null pointer marks its end.
    argv.push_back(nullptr);
    check(op->rpm_read_packages(h, argv.data()) == 0, "reading packages");
    for (const std::string &file : files)
        check(op->rpm_trans_add_package(h, file.c_str(), 0, 1) == 0, "adding " + file);
    check(op->rpm_setup_transaction(h) == 0, "set-up");
    check(op->rpm_check_deps(h, nullptr) == 0, "dependency check");
    check(op->rpm_run_transaction(h, 1, nullptr) == 0, "install");
    op->rpm_free_transaction(h);
    op->rpm_free_handler(h);

    // The erase is a second transaction on a new handler, and it takes package names where the
    // install took file paths.
    h = op->rpm_new_handler();
    for (const std::string &name : names)
        check(op->rpm_trans_add_package_for_erase(h, name.c_str()) == 0, "adding " + name + " for erase");
    check(op->rpm_check_deps(h, nullptr) == 0, "erase dependency check");
    check(op->rpm_run_transaction(h, 0, nullptr) == 0, "erase");
    op->rpm_free_transaction(h);
    op->rpm_free_handler(h);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Does the same work as plugin_round with two rpm commands, so the time includes starting them.
double rpm_round(const RpmDatabase &db, const std::vector<std::string> &files, const std::vector<std::string> &names)
{
    const auto start = Clock::now();
    std::vector<std::string> install{"-i"}, erase{"-e"};
    install.insert(install.end(), files.begin(), files.end());
    erase.insert(erase.end(), names.begin(), names.end());
    ProgramResult installed = db.rpm(install);
    check(installed.status == 0, "rpm -i: " + installed.errors);
    ProgramResult erased = db.rpm(erase);
    check(erased.status == 0, "rpm -e: " + erased.errors);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::stoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 7;
    try {
        TempDir dir;
        RpmDatabase db;
        db.use_home();
        rpm_op *op = load_plugin();
        std::vector<std::string> files = build_packages(db, dir, count);
        std::vector<std::string> names;
        // These must be the names build_packages gives, because both sides erase by name.
        for (int i = 0; i < count; i++)
            names.push_back("bench" + std::to_string(i));

        // Rounds alternate which side goes first, so both meet the same
        // database and page cache states; the medians are compared.
        std::vector<double> plugin_times, rpm_times;
        // Even rounds run the plug-in first and odd rounds rpm first; either way each list gains
        // one time.
        for (int round = 0; round < rounds; round++) {
            if (round % 2)
                rpm_times.push_back(rpm_round(db, files, names));
            plugin_times.push_back(plugin_round(op, files, names));
            if (round % 2 == 0)
                rpm_times.push_back(rpm_round(db, files, names));
        }
        std::sort(plugin_times.begin(), plugin_times.end());
        std::sort(rpm_times.begin(), rpm_times.end());
        // With 7 rounds the index is 3, the fourth of the seven sorted times.
        const double plugin = plugin_times[rounds / 2], rpm = rpm_times[rounds / 2];
        std::printf("%d packages, install and erase, median of %d rounds\n", count, rounds);
        // A ratio below 1 means the plug-in was faster: 1.5 s against 2.0 s prints 0.750.
        std::printf("plug-in %.3f s, rpm %.3f s, ratio %.3f\n", plugin, rpm, plugin / rpm);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "plugin_transactions: %s\n", error.what());
        return 1;
    }
    return 0;
}
