#ifndef ZEM_TEST_PRODUCT_RUN_H
#define ZEM_TEST_PRODUCT_RUN_H

#include <sstream>
#include <string>
#include <vector>

#include "FakeUname.h"
#include "MemoryConfig.h"
#include "RecordingLogger.h"
#include "RecordingPackageHelper.h"
#include "TempDir.h"
#include "ZEMBatchUIHelper.h"

// What the product's detection can find on a machine.
struct Machine {
    struct Package {
        std::string name, version, release;
    };
    // Each entry one installed copy, in installation order.
    std::vector<Package> packages;
    // The hypervisor's kernel-module file of the running kernel.
    bool kernel_module = false;
};

// The running kernel of every test machine.
constexpr char kernel_release[] = "2.6.18-zem.test";

// The product's batch interface on a machine of the test's own, with the
// settings a batch run has when the interface starts.
struct ProductRun {
    explicit ProductRun(const Machine &machine = Machine())
    {
        for (const Machine::Package &p : machine.packages) {
            VersionRelease version;
            version.version = p.version;
            version.release = p.release;
            packages.installed[p.name].push_back(version);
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

    RecordingLogger log;
    MemoryConfig config;
    TempDir root;
    RecordingPackageHelper packages;
    OSWithPackages os{&packages};
    std::ostringstream records;
    std::ostringstream errors;
    ZEMBatchUIHelper ui{records, errors, root.path(), fake_uname("i686", kernel_release)};
};

#endif
