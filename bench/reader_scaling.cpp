// How the repository readers scale: the reading a `--list` run does
// (product, library and history; every installed component mapped to its
// distributive version; the branches) over histories of 500, 2,000 and 8,000
// updates and 25, 50 and 100 installed components, and the reading of one
// update's content with 50, 200 and 800 components. Each figure is measured
// in a fresh process (so its peak resident size is its own), in alternating
// rounds, min and median; `xmllint --noout` over the same description files
// is the reference. Run by hand:
//
//     build/bench/reader_scaling [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Distributive.h"
#include "FakeUIProgress.h"
#include "FakeUname.h"
#include "HintExecutor.h"
#include "LinuxHelper.h"
#include "LinuxTransport.h"
#include "Logger.h"
#include "PackageHelper.h"
#include "RecordingExecutor.h"
#include "RepoBuilder.h"
#include "Repository.h"
#include "TempDir.h"
#include "TextConfig.h"

namespace {

namespace fs = std::filesystem;

// Drops every message, so the figures hold no cost of writing a log.
class QuietLogger : public Logger
{
public:
    void log(const std::string &, int) override {}
};

// Every component's major package installed at the version the first update
// brings it to.
class InstalledAtFirst : public PackageHelper
{
public:
    // Gives the same answer for whatever package is asked about and reads no package database, so
    // the time measured is that of reading the repository.
    bool get_installed_package_versions(const PackageItem &, std::vector<VersionRelease> &versions, bool) override
    {
        VersionRelease first;
        first.version = "1.0";
        first.release = "1";
        versions.push_back(first);
        return true;
    }
    // Installing and uninstalling do nothing: the benchmark reads descriptions and must not touch
    // the host's packages.
    void install_packages(std::vector<PackageItem> &, std::vector<PackageItem> &, std::vector<PackageItem> &,
                          UIProgress *, UIProgress *, bool) override
    {
    }
    void uninstall_packages(std::vector<PackageItem> &, UIProgress *, UIProgress *, bool) override {}
    void init(Config *) override {}
};

// One branch of `updates` updates; the first brings every component to 1.0-1,
// each later one two of them to its own version.
RepoBuilder history_repo(int updates, int components)
{
    RepoBuilder repo;
    repo.distributive(1, "Server");
    for (int id = 1; id <= components; ++id)
        repo.component(id, "Component " + std::to_string(id),
                       {{"major_package", "zem-c" + std::to_string(id)}, {"action", "install"}});
    repo.branch("main");
    repo.update("1.0", "1", "major", {{"date", "2010-01-01"}, {"description", "First"}});
    // The first update carries every component, so the version 1.0-1 that InstalledAtFirst reports
    // is in the history of each.
    for (int id = 1; id <= components; ++id)
        repo.carries(id, "1.0", "1");
    // Starts at 1 because the first update is already written, which makes the total exactly
    // `updates`.
    for (int u = 1; u < updates; ++u) {
        std::string version = "1." + std::to_string(u);
        // Every tenth update is major only and the others are both kinds: u = 10 gives "major", u
        // = 11 gives "major minor".
        repo.update(version, "1", u % 10 == 0 ? "major" : "major minor",
                    {{"date", "2011-01-01"}, {"description", "Update " + version}});
        // Two neighbouring components change, and the remainder wraps round at the end: with 25
        // components, u = 24 changes components 25 and 1.
        repo.carries(1 + u % components, version, "1").carries(1 + (u + 1) % components, version, "1");
    }
    repo.product_release("R1", "First release", {{1, "1.0", "1"}});
    return repo;
}

// One update whose content lists `components` components of one package each.
RepoBuilder content_repo(int components)
{
    RepoBuilder repo;
    repo.distributive(1, "Server");
    for (int id = 1; id <= components; ++id)
        repo.component(id, "Component " + std::to_string(id), {{"major_package", "zem-c" + std::to_string(id)}});
    repo.branch("main").update("1.0", "1", "major");
    // One package for each component, numbered like it, so the content description grows in step
    // with the component count.
    for (int id = 1; id <= components; ++id)
        repo.carries(id, "1.0", "1")
            .package(id, id, "zem-c" + std::to_string(id) + "-1.0-1.i386.rpm",
                     {{"md5", "0123456789abcdef0123456789abcdef"}, {"size", "4096"}});
    return repo;
}

// The readers wired together over one case directory, which holds the settings, the root, the
// repository and the cache. The repository is given pointers to the members before it and is
// declared last, so it is destroyed first, while they still exist. Keep that order when adding a
// member.
struct Setup {
    explicit Setup(const std::string &dir)
        : config(dir + "/settings"), os(dir + "/root", fake_uname("i686"))
    {
        // Comes before the other calls, so that whatever they log already goes to the quiet
        // logger.
        set_logger(&logger);
        config.set_product("zem");
        // The same directory main writes the case's repository to. The faked i686 machine goes
        // with the linux/i386 part of the path that description_bytes measures, whatever machine
        // the benchmark runs on.
        config.set_value("downloaddir", dir + "/repo");
        config.set_value("cached_repo", dir + "/cache");
        config.set_value("repository", "local");
        // The system is detected before the transport and the repository are handed the helper.
        os.detect_system();
        transport.init(&config, &os);
        repository.init(&config, &transport, &os, &progress);
    }
    QuietLogger logger;
    TextConfig config;
    LinuxHelper os;
    LinuxTransport transport;
    FakeUIProgress progress;
    Repository repository;
};

// The child's work: what a listing reads, or what an install reads of one
// update's content.
void run_child(const std::string &work, const std::string &dir)
{
    Setup setup(dir);
    std::vector<Distributive> distributives;
    std::map<int, std::vector<int>> dependents;
    setup.repository.get_distributives(distributives);
    setup.repository.get_component_dependencies(dependents);
    InstalledAtFirst packages;
    RecordingExecutor executor;
    // Done for both kinds of work, so the install figures also include reading the product, the
    // dependencies and the installed versions.
    for (Distributive &distributive : distributives)
        distributive.determine_installed_version(&setup.repository, &packages, &executor);
    // Every work name other than "list" is taken as an install.
    if (work == "list") {
        std::vector<ProductRelease> releases;
        setup.repository.get_product_releases(releases, distributives);
    } else {
        VersionRelease version;
        version.version = "1.0";
        version.release = "1";
        // front() needs at least one distributive; both repository builders declare exactly one.
        // The version is the 1.0-1 that content_repo writes.
        setup.repository.process_major_update(&distributives.front(), version, nullptr);
    }
}

// Runs one command to its end and returns the wall-clock seconds. Starting the process is part of
// the time for both the readers and xmllint, so the two compare like with like. A command that
// fails ends the whole benchmark, as its time would mean nothing.
double run_timed(const std::vector<std::string> &argv)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        // execvp wants an array of plain char pointers ending in null. They point into argv, which
        // stays alive in the child until the new image replaces it.
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        // Only standard output is silenced; what a failing command writes to standard error still
        // reaches the terminal.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit leaves without running the exit handlers or
        // flushing the output buffers the child copied from its parent, and the parent then sees
        // status 127 and reports the failure.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by a signal has no exit status, so WIFEXITED is asked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return seconds;
}

// Takes a copy, so the caller's list keeps its order. The list must not be empty. An even count
// gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One row of the printed table. The two time lists gain one entry a round, while the peak keeps
// the largest value of all rounds.
struct Case {
    std::string label;
    std::string work;
    std::string dir;
    std::uintmax_t bytes = 0;
    std::vector<double> zem, lint;
    long peak_kib = 0;
};

// Fills `files` with the descriptions the given work reads and returns their total size. The same
// list then goes to xmllint, so the times and the size ratios refer to the same bytes.
std::uintmax_t description_bytes(const std::string &dir, const std::string &work, std::vector<std::string> &files)
{
    const std::string base = dir + "/repo/linux/i386/";
    files = {base + "product.xml", base + "library.xml", base + "history.xml"};
    // The content of distributive 1 at 1.0-1, the one update content_repo makes.
    if (work == "install")
        files.push_back(base + "1/1.0-1/major/content.xml");
    // file_size throws when a file is absent, so a repository laid out otherwise than expected
    // stops the run here.
    std::uintmax_t bytes = 0;
    for (const std::string &file : files)
        bytes += fs::file_size(file);
    return bytes;
}

}

int main(int argc, char **argv)
{
    // The program starts itself again in this form for each measurement: the work, the case
    // directory and the file to leave the peak in.
    if (argc == 5 && std::string(argv[1]) == "--child") {
        run_child(argv[2], argv[3]);
        // The high-water mark of this image alone: the rusage of a child
        // keeps that of the forked parent across exec.
        std::ifstream status("/proc/self/status");
        std::ofstream out(argv[4]);
        // A line such as "VmHWM:   20480 kB" gives 20480: strtol skips the blanks after the label
        // and stops at the unit.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                out << std::strtol(line.c_str() + 6, nullptr, 10) << "\n";
        return 0;
    }
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string self = fs::canonical("/proc/self/exe");

    TempDir temp;
    std::vector<Case> cases;
    // Writes the repository of a case once, before any timing, into a directory named after the
    // case's position; every round then reads the same files.
    auto add = [&](const std::string &label, const std::string &work, const RepoBuilder &repo) {
        Case c;
        c.label = label;
        c.work = work;
        c.dir = temp.path() + "/" + std::to_string(cases.size());
        repo.write(c.dir + "/repo");
        cases.push_back(c);
    };
    // Must stay the first case: its peak is the baseline taken off the others below.
    add("tiny (baseline)", "list", history_repo(2, 1));
    for (int updates : {500, 2000, 8000})
        add("list " + std::to_string(updates) + " updates, 25 components", "list", history_repo(updates, 25));
    // 2000 updates with 25 components is already among the cases above, so only the larger counts
    // are added.
    for (int components : {50, 100})
        add("list 2000 updates, " + std::to_string(components) + " components", "list",
            history_repo(2000, components));
    for (int components : {50, 200, 800})
        add("install content of " + std::to_string(components) + " components", "install",
            content_repo(components));

    // Each round goes through all the cases, so a slow spell of the machine is spread over them
    // and does not fall on one.
    for (int round = 0; round < rounds; ++round) {
        for (Case &c : cases) {
            std::vector<std::string> files;
            c.bytes = description_bytes(c.dir, c.work, files);
            const std::string peak_file = c.dir + "/peak";
            c.zem.push_back(run_timed({self, "--child", c.work, c.dir, peak_file}));
            // run_timed has waited for the child to exit, so the file is complete by now.
            std::ifstream peak(peak_file);
            long kib = 0;
            peak >> kib;
            c.peak_kib = std::max(c.peak_kib, kib);
            std::vector<std::string> lint = {"xmllint", "--noout"};
            lint.insert(lint.end(), files.begin(), files.end());
            c.lint.push_back(run_timed(lint));
        }
    }

    const long baseline = cases.front().peak_kib;
    std::printf("%-44s %10s %10s %10s %10s %7s %9s %6s %9s %6s\n", "case", "bytes", "zem min", "zem med",
                "lint med", "ratio", "peak KiB", "x", "+KiB", "+x");
    for (const Case &c : cases) {
        double zem_min = *std::min_element(c.zem.begin(), c.zem.end());
        long added = c.peak_kib - baseline;
        // Sizes come in KiB and descriptions in bytes, hence the 1024. A peak of 20480 KiB over
        // 4,194,304 bytes gives x = 5.00, and with a baseline of 10240 KiB the last column is
        // 2.50.
        std::printf("%-44s %10ju %8.1fms %8.1fms %8.1fms %7.2f %9ld %6.2f %9ld %6.2f\n", c.label.c_str(), c.bytes,
                    zem_min * 1e3, median(c.zem) * 1e3, median(c.lint) * 1e3, median(c.zem) / median(c.lint),
                    c.peak_kib, c.peak_kib * 1024.0 / static_cast<double>(c.bytes), added,
                    added * 1024.0 / static_cast<double>(c.bytes));
    }
    std::printf("ratio: median against xmllint --noout of the same files; x: peak resident size over the "
                "description bytes; +KiB, +x: the same above the baseline run.\n");
    return 0;
}
