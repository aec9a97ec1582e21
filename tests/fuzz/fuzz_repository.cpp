// The repository readers over a local repository whose one description file
// is the input: every reader the installer's states call, in their order.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AnsweringPackageHelper.h"
#include "Distributive.h"
#include "FakeUIProgress.h"
#include "FakeUname.h"
#include "FuzzInput.h"
#include "FuzzRepository.h"
#include "InstallerException.h"
#include "LinuxHelper.h"
#include "LinuxTransport.h"
#include "Logger.h"
#include "Repository.h"
#include "TempDir.h"
#include "TextConfig.h"

namespace {

// An i686 RHEL 5 machine whose package queries the table answers; the RPM
// plug-in is not part of this build.
class Machine : public LinuxHelper
{
public:
    Machine(const std::string &root, AnsweringPackageHelper &packages)
        : LinuxHelper(root, fake_uname("i686")), packages(packages)
    {
        detect_system();
    }
    PackageHelper *get_package_helper() override { return &packages; }
    PackageHelper *get_package_helper() const override { return &packages; }

private:
    AnsweringPackageHelper &packages;
};

// The program has its run log open before it reads a repository.
class QuietLogger : public Logger
{
public:
    void log(const std::string &, int) override {}
};

void write_file(const std::string &path, const std::string &content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct World {
    TempDir dir;
    AnsweringPackageHelper packages;
    std::unique_ptr<Machine> machine;
    std::map<std::string, std::string> originals;

    QuietLogger logger;

    World()
    {
        set_logger(&logger);
        write_file(dir.path() + "/root/etc/redhat-release", "Red Hat Enterprise Linux Server release 5 (Tikanga)\n");
        machine = std::make_unique<Machine>(dir.path() + "/root", packages);
        packages.installed["zem-base"] = {VersionRelease()};
        packages.installed["zem-base"][0].version = "1.0";
        packages.installed["zem-base"][0].release = "1";
        fuzzed_repository().write(tree(), RepoBuilder::Layout::remote);
        for (const std::string &file : fuzzed_repository_files())
            originals[file] = read_file(path(file));
    }
    std::string tree() const { return dir.path() + "/downloads"; }
    std::string path(const std::string &file) const
    {
        return tree() + "/" + RepoBuilder::path_of(file, RepoBuilder::Layout::remote);
    }
};

World &world()
{
    static World instance;
    return instance;
}

VersionRelease version_of(const char *version, const char *release)
{
    VersionRelease value;
    value.version = version;
    value.release = release;
    return value;
}

void read_updates(Repository &repository, Distributive &distributive, std::vector<BranchUpdates> &branches,
                  FakeUIProgress &progress, int depth)
{
    // A fork nested without end would only repeat the same work.
    if (depth > 8)
        return;
    for (BranchUpdates &branch : branches) {
        for (Update &update : branch.updates) {
            for (bool major : {true, false}) {
                try {
                    repository.process_update(&distributive, update.version, &progress, major);
                } catch (const InstallerException &) {
                }
            }
            read_updates(repository, distributive, update.branches, progress, depth + 1);
        }
    }
}

void read_repository()
{
    World &w = world();
    TextConfig config(w.dir.path() + "/settings");
    config.set_product("zem");
    config.set_value("repository", "local");
    config.set_value("downloaddir", w.tree());
    config.set_value("cached_repo", w.dir.path() + "/cache/");
    LinuxTransport transport;
    transport.init(&config, w.machine.get());
    FakeUIProgress progress;
    Repository repository;

    repository.init(&config, &transport, w.machine.get(), &progress);
    Distributive self;
    repository.get_self_update_distributive(self);

    std::vector<Distributive> distributives;
    repository.get_distributives(distributives);
    std::map<int, std::vector<int>> dependents;
    repository.get_component_dependencies(dependents);
    for (Distributive &distributive : distributives) {
        int id = distributive.distributive_id;
        repository.get_components(id, distributive.components);
        for (const VersionRelease &installed : {VersionRelease(), version_of("1.0", "1"), version_of("1.1", "1")}) {
            std::vector<BranchUpdates> branches;
            repository.get_branches(id, branches, installed);
            if (!installed.empty()) {
                repository.update_has_major(id, installed);
                distributive.get_installed_version() = repository.get_distributive_version(id, 220, installed);
            } else {
                read_updates(repository, distributive, branches, progress, 0);
            }
        }
    }
    std::vector<ProductRelease> releases;
    std::vector<Distributive> none;
    repository.get_product_releases(releases, none);
    repository.get_product_releases(releases, distributives);
    repository.load_vtcompat(&progress);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    World &w = world();
    const std::vector<std::string> &files = fuzzed_repository_files();
    const std::string &file = files[data[0] % files.size()];
    write_file(w.path(file), input_text(data + 1, size - 1));
    try {
        read_repository();
    } catch (const InstallerException &) {
        // A refused description is the expected outcome of most inputs.
    }
    write_file(w.path(file), w.originals[file]);
    return 0;
}
