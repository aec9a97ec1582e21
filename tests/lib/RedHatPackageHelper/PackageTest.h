#ifndef ZEM_TEST_PACKAGE_TEST_H
#define ZEM_TEST_PACKAGE_TEST_H

#include "PluginHarness.h"
#include "RpmDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// A test of the loaded plug-in against a private database of its own, with
// standard error pointed at a probe file; the plug-in's log is printed when
// the test fails.
class PackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin.clear_log();
        db.use_home();
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const std::string &line : plugin.log())
                std::printf("plug-in log: %s\n", line.c_str());
    }

    // Where the package of that name, version and release installs its one file.
    std::string data_file(const std::string &name, const std::string &version, const std::string &release = "1")
    {
        return db.root() + "/" + name + "-" + version + "-" + release + "/data";
    }
    // A package with one small file ("<name> <version>\n") below the database's root.
    RpmBuilder package(const std::string &name, const std::string &version = "1.0", const std::string &release = "1")
    {
        return RpmBuilder(name).version(version).release(release).file(data_file(name, version, release),
                                                                      name + " " + version + "\n");
    }
    std::string build(const std::string &name, const std::string &version = "1.0", const std::string &release = "1")
    {
        return db.build(package(name, version, release));
    }

    // rpm_read_packages with the paths, which must outlive the handler's transaction.
    int read(rpm_handler *h, std::vector<std::string> &files)
    {
        std::vector<char *> argv;
        for (std::string &file : files)
            argv.push_back(file.data());
        argv.push_back(nullptr);
        return op->rpm_read_packages(h, argv.data());
    }

    size_t count_logged(const std::string &text) const
    {
        return std::count(plugin.log().begin(), plugin.log().end(), text);
    }

    PluginHarness &plugin = PluginHarness::instance();
    rpm_op *op = plugin.op();
    RpmDatabase db;
    StderrProbe probe;
};

#endif
