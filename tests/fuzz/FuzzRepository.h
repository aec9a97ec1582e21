#ifndef ZEM_FUZZ_REPOSITORY_H
#define ZEM_FUZZ_REPOSITORY_H

#include <string>
#include <vector>

#include "RepoBuilder.h"

// The description files an input can stand for; the input's first byte picks
// one and the rest is its content.
inline const std::vector<std::string> &fuzzed_repository_files()
{
    static const std::vector<std::string> files = {
        "product.xml", "library.xml", "history.xml", "vtcompat.xml", "1/1.0-1/major/content.xml",
        "1/1.1-1/minor/content.xml",
    };
    return files;
}

// A small repository that uses every element the readers know, so that each
// of its files is a seed reaching deep into its reader.
inline RepoBuilder fuzzed_repository()
{
    RepoBuilder repo;
    repo.summary("Summary text").license("License & terms").selfupdate(2);
    repo.distributive(1, "Server", "Server & <tools>")
        .component(220, "Management server",
                   {{"type", "server"}, {"description", "The server"}, {"action", "install"},
                    {"install_priority", "10"}, {"hidden", "false"}, {"major_package", "zem-mn"},
                    {"major_package_upgrade_code", "UC-1"}, {"can_have_many_versions", "true"}})
        .component(221, "Console", {{"action", "download"}, {"super_component_id", "220"}})
        .dependency(220, 221)
        .dependency(220, std::nullopt);
    repo.branch("main")
        .update("1.0", "1", "major", {{"date", "2010-01-01"}, {"description", "First"}, {"size_major", "100"}})
        .carries(220, "1.0", "1")
        .package(220, 1, "zem-mn-1.0-1.i386.rpm", {{"md5", "0123456789abcdef0123456789abcdef"}, {"size", "42"}})
        .open("condition")
        .field("arch", "i686")
        .open("installed_package")
        .field("name", "zem-base")
        .field("version", "1.0")
        .close()
        .close()
        .hint(220, "postinstall", "post.sh")
        .update("1.1", "1", "minor", {{"date", "2010-02-01"}, {"size_minor", "7"}})
        .carries(220, "1.1", "1")
        .content("minor")
        .package(221, 2, "zem-console-1.1-1.noarch.rpm")
        .fork("hotfix")
        .update("1.1.1", "1", "major minor")
        .end_fork()
        .update("1.2", "1", "major minor");
    repo.distributive(2, "Setup").branch("main").update("2.0", "1", "major");
    repo.product_release("2010.1", "The first release", {{1, "1.1", "1"}, {2, "2.0", "1"}});
    repo.vt("Server", "1.0", "main", "kvm");
    return repo;
}

#endif
