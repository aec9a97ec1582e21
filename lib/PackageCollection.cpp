/*
 * Collects packages by install priority, makes sure their files are at hand with the announced MD5
 * sums, and passes them to the package helper priority by priority. The add methods fill the
 * groups; download_packages() then records a local path for each verified file under its
 * repository path, and the installing methods look paths up there, so it has to run before them.
 * Around each transaction the hint collection runs its hints, and the journal, if there is one, is
 * told of the transaction's beginning and end so that a later run can finish it.
 */
#include "PackageCollection.h"

#include <cstdio>

#include <boost/algorithm/string/predicate.hpp>
#include <sys/stat.h>

#include "Component.h"
#include "HintCollection.h"
#include "InstallerException.h"
#include "Logger.h"
#include "Package.h"
#include "SafeFile.h"
#include "StopSignals.h"
#include "Transport.h"
#include "UIProgress.h"

namespace {

PackageEntry entry_of(const ComponentPackage &package, const std::string &path, const PackageOwner &owner)
{
    return PackageEntry{package.package_id, package.file, package.md5, package.size, package.upgrade_code, path, owner};
}

void log_line(const std::string &text, int level)
{
    get_logger()->log(text, level);
}

// Works on the file name alone, so it can be asked before the package has been downloaded.
std::string name_of(const PackageEntry &entry)
{
    return Package(entry.package_id, entry.file).get_name();
}

// Download-only lists count only when one of them is not a "resolve" type.
bool has_download_only(const PriorityPackages &group)
{
    for (const auto &list : group.download_only)
        if (!boost::algorithm::contains(list.first, "resolve"))
            return true;
    return false;
}

// Packages to resolve with are left out of the test: a group holding nothing else needs no
// transaction, and its files are not gathered.
bool has_installs(const PriorityPackages &group)
{
    return !group.install.empty() || !group.upgrade.empty();
}

std::string counted(const std::string &text, std::size_t number, std::size_t total)
{
    return text + " (" + std::to_string(number) + " of " + std::to_string(total) + ")";
}

// Follows symbolic links, and reads any failure of stat as absence, not just a missing file.
bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

}

PackageCollection::PackageCollection(HintCollection *hint_collection) : hint_collection(hint_collection)
{
}

void PackageCollection::add_install_package(int install_priority, const ComponentPackage &package,
                                            const std::string &path, const PackageOwner &owner)
{
    // The index operator creates the group with its first package. Appending keeps the order of
    // the calls, which later decides the order of the lists given to the package helper.
    packages[install_priority].install.push_back(entry_of(package, path, owner));
}

void PackageCollection::add_upgrade_package(int install_priority, const ComponentPackage &package,
                                            const std::string &path, const PackageOwner &owner)
{
    packages[install_priority].upgrade.push_back(entry_of(package, path, owner));
}

void PackageCollection::add_resolve_package(int install_priority, const ComponentPackage &package,
                                            const std::string &path, const PackageOwner &owner)
{
    packages[install_priority].resolve.push_back(entry_of(package, path, owner));
}

// Filed by component type as well, since the hints receive these lists by type. They belong to no
// transaction and so carry an empty owner.
void PackageCollection::add_download_only_package(int install_priority, const std::string &component_type,
                                                  const ComponentPackage &package, const std::string &path)
{
    packages[install_priority].download_only[component_type].push_back(entry_of(package, path, PackageOwner()));
}

// Runs in stages: gather the entries, refuse unusable ones, look for files already present, fetch
// the rest. The refusals come first, so a bad repository description costs no download. Results
// stay in downloaded_files, and a second call does not check the same paths again.
void PackageCollection::download_packages(Transport *transport, UIProgress *total_progress,
                                          UIProgress *package_progress)
{
    total_progress->set_progress(0, 100);
    total_progress->set_text("Gathering packages");
    package_progress->set_progress(0, 100);
    package_progress->set_text("");

    // One entry per package file: the first one met, lowest priority first.
    // Ids cannot key them, each content file numbers its own packages.
    std::map<std::string, const PackageEntry *> gathered;
    // Those the package helper gets, not only fetched.
    std::vector<const PackageEntry *> installed;
    // emplace keeps the first entry of a path and ignores later ones, whereas installed takes them
    // all. Both hold pointers into the groups' vectors, which stay valid because nothing is added
    // to them during this method.
    auto gather = [&](const std::vector<PackageEntry> &list, bool installs) {
        for (const PackageEntry &entry : list) {
            gathered.emplace(entry.path, &entry);
            if (installs)
                installed.push_back(&entry);
        }
    };
    for (const auto &priority : packages) {
        const PriorityPackages &group = priority.second;
        if (has_installs(group)) {
            gather(group.install, true);
            gather(group.upgrade, true);
            gather(group.resolve, true);
        }
        // The "resolve" lists do not make the group count, but once another list does, they are
        // gathered along with it.
        if (has_download_only(group))
            for (const auto &list : group.download_only)
                gather(list.second, false);
    }

    // Without a sum any file served under the package's name would be
    // installed; refused before anything is fetched.
    for (const auto &package : gathered)
        if (package.second->md5.empty())
            throw INSTALLER_EXCEPTION("download_packages",
                                      "The repository gives no MD5 sum for package '" + package.second->file + "'");
    // Of two files of one name-version-release a transaction takes the first
    // and a later priority's finds it installed, without a word either way.
    std::map<std::string, const PackageEntry *> by_file_name;
    for (const PackageEntry *entry : installed) {
        // emplace returns the entry already stored under the name, or the new one, which then
        // compares equal to itself. "a/x-1-1.rpm" and "b/x-1-1.rpm" pass with equal sums and are
        // refused with different ones. Repeated entries of one path, which gathered has dropped,
        // are compared here too.
        const PackageEntry &first = *by_file_name.emplace(safe_file::base_name(entry->path), entry).first->second;
        if (!boost::algorithm::iequals(first.md5, entry->md5))
            throw INSTALLER_EXCEPTION("download_packages",
                                      "The repository gives two different packages under one file name, '" +
                                          first.path + "' and '" + entry->path +
                                          "' (their MD5 sums differ): only one of them could be installed");
    }

    std::size_t i = 0;
    for (const auto &package : gathered) {
        const PackageEntry &entry = *package.second;
        total_progress->set_text(counted("Checking already downloaded packages", ++i, gathered.size()));
        // The text counts the package in hand, the bar those behind it: for the second of five, "2
        // of 5" and 1 out of 5.
        total_progress->set_progress(static_cast<int>(i - 1), static_cast<int>(gathered.size()));
        total_progress->poll();
        // Found here when an earlier call of this method has verified the path.
        auto recorded = downloaded_files.find(entry.path);
        if (recorded != downloaded_files.end()) {
            log_line("\tAlready checked '" + recorded->second + "'", 10);
            continue;
        }
        package_progress->set_text(name_of(entry));
        if (transport->find_file(entry.path, entry.md5)) {
            std::string local_file = transport->get_local_path(entry.path);
            downloaded_files[entry.path] = local_file;
            log_line("\tAlready have '" + local_file + "' with correct md5sum " + entry.md5, 10);
        }
    }
    total_progress->set_progress(0, 0);

    std::vector<const PackageEntry *> missing;
    // Listed after the check has gone through everything, so the total shown while downloading is
    // the number of files really to be fetched.
    for (const auto &package : gathered)
        if (!downloaded_files.count(package.first))
            missing.push_back(package.second);
    for (std::size_t j = 0; j < missing.size(); ++j) {
        const PackageEntry &entry = *missing[j];
        total_progress->set_text(counted("Downloading packages", j + 1, missing.size()));
        total_progress->set_progress(static_cast<int>(j), static_cast<int>(missing.size()));
        std::string local_file = transport->get_local_path(entry.path);
        // Has to be asked before the download, after which the file would exist in either case and
        // its origin could no longer be told.
        bool present_before = exists(local_file);
        // No more than content.xml announces (when it does).
        transport->download_file(entry.path, package_progress, entry.size);

        // Nothing is installed that does not match the sum the repository
        // announces; a file that this run fetched goes again, a file of a
        // local repository is not ours to remove.
        std::string actual = transport->get_file_md5(local_file.c_str());
        // Case is ignored, so "AB12" equals "ab12". An empty result for an unreadable file cannot
        // match, because entries without a sum were refused above.
        if (!boost::algorithm::iequals(actual, entry.md5)) {
            if (!present_before)
                std::remove(local_file.c_str());
            throw INSTALLER_EXCEPTION("download_packages", "MD5 sum mismatch for '" + local_file + "': expected " +
                                                               entry.md5 + ", got " +
                                                               (actual.empty() ? "no readable file" : actual));
        }
        // Recorded after the sum has matched. If a later package fails, those verified so far stay
        // recorded, and another call goes on from there.
        downloaded_files[entry.path] = local_file;
    }
    total_progress->set_progress(0, 0);
}

PackageItem PackageCollection::item_of(const PackageEntry &entry) const
{
    // An entry that was never verified gets an empty file path, not an error.
    auto recorded = downloaded_files.find(entry.path);
    return PackageItem{name_of(entry), recorded == downloaded_files.end() ? std::string() : recorded->second,
                       entry.upgrade_code};
}

// Does two things in one pass: fills items for the package helper and the hints, and returns the
// same lists as text for the log. Dropping the call along with the log output would leave the
// transaction empty.
std::string PackageCollection::build_items(int install_priority, const PriorityPackages &group,
                                           PriorityItems &items) const
{
    std::string text = "installing packages with install_priority " + std::to_string(install_priority) + "\n";
    auto add = [&](const char *label, const std::vector<PackageEntry> &entries, std::vector<PackageItem> &to) {
        text += std::string("\t\t\t\t") + label + ":\n";
        for (const PackageEntry &entry : entries) {
            to.push_back(item_of(entry));
            text += "\t\t\t\t\t" + to.back().name + "\n";
        }
    };
    // With nothing to install or upgrade, items.available stays empty even if the group has
    // packages to resolve with.
    if (has_installs(group)) {
        add("resolve_packages", group.resolve, items.available);
        add("packages.install", group.install, items.install);
        add("packages.upgrade", group.upgrade, items.upgrade);
    }
    text += "\t\t\t\tpackages.download_only:\n";
    if (has_download_only(group))
        for (const auto &list : group.download_only)
            for (const PackageEntry &entry : list.second) {
                // The heading above is written even when no list counts; a type appears in the map
                // only if it has at least one package.
                std::vector<PackageItem> &to = items.download_only[list.first];
                to.push_back(item_of(entry));
                text += "\t\t\t\t\t" + to.back().file + "\n";
            }
    return text;
}

// Describes a transaction fully enough to be repeated by another process: version, repository
// path, local file, sum and size. The kinds are compared as text by OwedWork::finish_transaction,
// which takes whatever is neither "resolve" nor "install" for an upgrade, so the spellings must
// agree on both sides.
std::vector<JournalPackage> PackageCollection::journal_packages(const PriorityPackages &group) const
{
    std::vector<JournalPackage> listed;
    auto add = [&](const char *kind, const std::vector<PackageEntry> &entries) {
        for (const PackageEntry &entry : entries) {
            VersionRelease version;
            // A file name without a version is installed all the same; the
            // record cannot tell it.
            try {
                // When get_version() throws, version keeps its default value and the package is
                // still listed.
                version = Package(entry.package_id, entry.file).get_version();
            } catch (const InstallerException &) {
            }
            auto local = downloaded_files.find(entry.path);
            listed.push_back(JournalPackage{kind, name_of(entry), version, entry.path,
                                            local == downloaded_files.end() ? std::string() : local->second,
                                            entry.md5, entry.size, entry.upgrade_code, entry.owner});
        }
    };
    add("install", group.install);
    add("upgrade", group.upgrade);
    add("resolve", group.resolve);
    return listed;
}

// Takes the priorities one at a time, each with its own hints and, where it has packages to
// install or upgrade, its own transaction. An exception ends the loop, so later priorities are not
// started.
void PackageCollection::install_packages(PackageHelper *package_helper, UIProgress *total_progress,
                                         UIProgress *package_progress)
{
    log_line("Function PackageCollection::install_packages", 20);
    RunJournal *journal = hint_collection->get_journal();
    for (const auto &priority : packages) {
        PriorityItems items;
        log_line(build_items(priority.first, priority.second, items), 1);
        hint_collection->run_pre_hints(priority.first, items.download_only, items.install, items.upgrade,
                                       items.available, total_progress, package_progress);
        // Decided after the pre hints, which run for a priority without a transaction as well.
        // Here the post hints run in a single call, as there is no transaction to place between
        // their halves.
        if (items.install.empty() && items.upgrade.empty()) {
            hint_collection->run_post_hints(priority.first, items.download_only, items.install, items.upgrade,
                                            items.available, total_progress, package_progress);
            continue;
        }
        // This half precedes the transaction because the journal entry written at its start
        // includes planned_post_scripts(). The other half follows once the packages are in.
        hint_collection->run_post_hints(priority.first, items.download_only, items.install, items.upgrade,
                                        items.available, total_progress, package_progress,
                                        HintCollection::PostHalf::hand_over);
        // A stop in the transaction waits for the configuration after it:
        // the next run finds the packages installed and would never run it.
        run_unparted([&] {
            // Written before the package helper starts: if the process dies during the
            // transaction, the record already names its packages and the scripts due after it.
            if (journal)
                journal->transaction_begins(hint_collection->get_action(), priority.first,
                                            journal_packages(priority.second),
                                            hint_collection->planned_post_scripts());
            package_helper->install_packages(items.install, items.upgrade, items.available, total_progress,
                                             package_progress, false);
            // Not reached when the installation throws, so the journal is not told that the
            // transaction ended. It comes before the post hints, which lets a stop during them
            // leave scripts owed but no packages.
            if (journal)
                journal->transaction_ended();
            hint_collection->run_post_hints(priority.first, items.download_only, items.install, items.upgrade,
                                            items.available, total_progress, package_progress,
                                            HintCollection::PostHalf::run);
        });
    }
}

// Differs from a real installation in the last argument, true instead of false, and in leaving out
// hints and journal. It covers priority 0 alone; without such a group the package helper is called
// with empty lists.
void PackageCollection::run_test_transaction(PackageHelper *package_helper, UIProgress *total_progress,
                                             UIProgress *package_progress)
{
    PriorityItems items;
    auto priority = packages.find(0);
    // Called for the items it fills; the text is dropped.
    if (priority != packages.end())
        build_items(0, priority->second, items);
    package_helper->install_packages(items.install, items.upgrade, items.available, total_progress, package_progress,
                                     true);
}
