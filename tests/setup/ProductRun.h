#ifndef ZEM_TEST_PRODUCT_RUN_H
#define ZEM_TEST_PRODUCT_RUN_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FakeUname.h"
#include "PackageHelperRun.h"
#include "RecordingLogger.h"
#include "RecordingPackageHelper.h"
#include "TempDir.h"
#include "ZEMBatchUIHelper.h"

// What the product's detection can find on a machine.
struct Machine {
    struct Package {
        std::string name, version, release;
    };
    // Each entry one installed copy, installed in this order.
    std::vector<Package> packages;
    // The hypervisor's kernel-module file of the running kernel.
    bool kernel_module = false;
};

// The running kernel of every test machine.
constexpr char kernel_release[] = "2.6.18-zem.test";

// A package built once per test process. Its one file (a package without
// files reads as broken) lies below the builder's own directory, and every
// database the package goes into installs that same file.
inline std::string machine_package(const Machine::Package &package)
{
    static TempDir dir;
    static std::map<std::string, std::string> built;
    std::string nvr = package.name + "-" + package.version + "-" + package.release;
    std::string &file = built[nvr];
    if (file.empty())
        file = RpmBuilder(package.name)
                   .version(package.version)
                   .release(package.release)
                   .file(dir.path() + "/installed/" + nvr, nvr + "\n")
                   .build(dir.path());
    return file;
}

// The product's batch interface on a machine of the test's own: the
// packages installed in a private RPM database that the real plug-in reads,
// the kernel-module file below a root directory of the test, and the
// settings a batch run has when the interface starts.
struct ProductRun {
    explicit ProductRun(const Machine &machine = Machine())
    {
        for (const Machine::Package &package : machine.packages)
            database.db.install({machine_package(package)});
        if (machine.kernel_module)
            root.write(std::string("lib/modules/") + kernel_release + "/extra/brannock/bnk_hypervisor.ko", "");
        config.set_value("productname", "Brannock Zemlane");
        config.set_value("action", "install");
        ui.program_name = "zem-setup";
    }
    // The interface's init, as the installer's first state calls it.
    void init() { ui.init(&config, &os); }
    std::string value(const char *name) const { return config.get_value(name, false); }

    // The plug-in's own log lines stay in database.log.
    PackageHelperRun database;
    RecordingLogger log;
    MemoryConfig config;
    TempDir root;
    RecordingPackageHelper packages{&database.helper};
    OSWithPackages os{&packages};
    std::ostringstream records;
    std::ostringstream errors;
    ZEMBatchUIHelper ui{records, errors, root.path(), fake_uname("i686", kernel_release)};
};

#endif
