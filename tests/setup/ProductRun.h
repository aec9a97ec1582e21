#ifndef ZEM_TEST_PRODUCT_RUN_H
#define ZEM_TEST_PRODUCT_RUN_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FakeUname.h"
#include "MemoryConfig.h"
#include "OSWithPackages.h"
#include "PackageCache.h"
#include "PackageHelperRun.h"
#include "RecordingLogger.h"
#include "TempDir.h"
#include "ZEMBatchUIHelper.h"

// What the product's detection can find on a machine.
struct Machine {
    // Each entry one installed copy, in installation order.
    std::vector<PackageCache::Key> packages;
    // The hypervisor's kernel-module file of the running kernel.
    bool kernel_module = false;
};

// The running kernel of every test machine.
constexpr char kernel_release[] = "2.6.18-zem.test";

// The product's batch interface on a machine of the test's own: its packages
// installed into a private RPM database read through the real plug-in, with
// the settings a batch run has when the interface starts.
struct ProductRun {
    explicit ProductRun(const Machine &machine = Machine())
    {
        // The n-th copy of each name goes in with the n-th rpm run, so the
        // database holds the copies in the machine's order.
        std::vector<std::vector<std::string>> runs;
        std::map<std::string, size_t> copies;
        PackageCache::prepare(machine.packages);
        for (const PackageCache::Key &package : machine.packages) {
            size_t copy = copies[package.name]++;
            if (runs.size() <= copy)
                runs.emplace_back();
            runs[copy].push_back(PackageCache::file(package));
        }
        for (std::vector<std::string> &files : runs) {
            files.insert(files.begin(), "--oldpackage");
            packages.db.install(files);
        }
        if (machine.kernel_module)
            root.write(std::string("lib/modules/") + kernel_release + "/extra/brannock/bnk_hypervisor.ko", "");
        config.set_value("productname", "Brannock Zemlane");
        config.set_value("action", "install");
        ui.program_name = "zem-setup";
    }
    // The interface's init, as the installer's first state calls it.
    void init() { ui.init(&config, &os); }
    std::string value(const char *name) const { return config.get_value(name, false); }

    // Before the log, so that only the interface's lines land there.
    PackageHelperRun packages;
    RecordingLogger log;
    MemoryConfig config;
    TempDir root;
    OSWithPackages os{&packages.helper};
    std::ostringstream records;
    std::ostringstream errors;
    ZEMBatchUIHelper ui{records, errors, root.path(), fake_uname("i686", kernel_release)};
};

#endif
