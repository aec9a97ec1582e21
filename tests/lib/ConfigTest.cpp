#include <gtest/gtest.h>

#include "Config.h"
#include "InstallerException.h"
#include "MemoryConfig.h"

namespace {

// The file operations belong to the implementation; only the store is tested here.
class StoreOnly : public MemoryConfig
{
public:
    const std::map<std::string, std::string> &all() const { return values; }
};

TEST(Config, ReadsAndWritesByName)
{
    StoreOnly config;
    config.set_value("empty", "");
    EXPECT_EQ(config.get_value("empty", true), "");

    EXPECT_EQ(config.get_value("absent", false), "");
    EXPECT_EQ(config.all().count("absent"), 0u);

    config.set_value("name", "one");
    config.set_value("name", "two");
    EXPECT_EQ(config.get_value("name", true), "two");
    EXPECT_EQ(config.all().size(), 2u);

    config.set_value("Name", "other");
    EXPECT_EQ(config.get_value("name", true), "two");
    EXPECT_EQ(config.get_value("Name", true), "other");

    config.set_value("downloaddir", "/tmp/d");
    EXPECT_EQ(config.get_download_dir(true), "/tmp/d");
}

TEST(Config, AbsentRequiredSettingNamesIt)
{
    StoreOnly config;
    try {
        config.get_value("logfile", true);
        FAIL() << "absent required setting accepted";
    } catch (const InstallerException &e) {
        EXPECT_EQ(e.message, "Variable 'logfile' is empty");
        EXPECT_EQ(e.where.rfind("get_value at ../lib/Config:", 0), 0u) << e.where;
    }
}

TEST(Config, WalksNamesInByteOrder)
{
    StoreOnly config;
    for (const char *name : {"ab", "alpha", "a", "Zeta"})
        config.set_value(name, "x");
    std::string order;
    for (const auto &entry : config.all())
        order += entry.first + " ";
    EXPECT_EQ(order, "Zeta a ab alpha ");
}

} // namespace
