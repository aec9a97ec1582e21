#include <gtest/gtest.h>

#include "InstallerException.h"
#include "Package.h"

namespace {

TEST(Package, NameAndVersionFromFileName)
{
    struct Case {
        const char *filename, *name, *version, *release;
    } cases[] = {
        {"zem-agent-4.0.0-123.el5.i386.rpm", "zem-agent", "4.0.0", "123.el5"},
        {"files/zem-core-6.0-295.i386.rpm", "zem-core", "6.0", "295"},
        {"zem-core-6.0-295.rpm", "zem-core", "6.0", "295.rpm"},
        {"libfoo-1-2.noarch.rpm", "libfoo", "1", "2"},
        {"my-dir/pkg-1.0.rpm", "my", "dir/pkg", "1"},
        {"win\\dir\\zem-ui-1.2-3.i386.rpm", "zem-ui", "1.2", "3"},
        {"a-b-c.d", "a", "b", "c.d"},
        {"-1-2.x", "", "1", "2.x"},
    };
    for (const Case &c : cases) {
        Package package(7, c.filename);
        EXPECT_EQ(package.get_name(), c.name) << c.filename;
        VersionRelease version = package.get_version();
        EXPECT_EQ(version.version, c.version) << c.filename;
        EXPECT_EQ(version.release, c.release) << c.filename;
        EXPECT_EQ(version.modifier, VersionRelease::none) << c.filename;
    }
}

TEST(Package, FileNameWithoutVersionKeepsNameAndFailsVersion)
{
    struct Case {
        const char *filename, *name;
    } cases[] = {
        {"foo-1.0.rpm", "foo-1.0.rpm"},
        {"foo.rpm", "foo.rpm"},
        {"foo-bar-baz", "foo"},
        {"", ""},
        {"-", "-"},
    };
    for (const Case &c : cases) {
        Package package(42, c.filename);
        EXPECT_EQ(package.get_name(), c.name) << c.filename;
        try {
            package.get_version();
            ADD_FAILURE() << "version accepted for " << c.filename;
        } catch (const InstallerException &e) {
            EXPECT_EQ(e.message, std::string("Failed to get package version: package (id=42, filename=") + c.filename +
                                     ") does not seems to be an rpm one");
            EXPECT_EQ(e.where.rfind("get_version at ../lib/Package:", 0), 0u) << e.where;
        }
    }
}

}
