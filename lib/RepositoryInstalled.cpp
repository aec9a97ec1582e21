// The reading of what is installed: the content each installed component
// came with, from the machine's own record in the cache directory and from
// the repository's contents on the way to the installed update.

#include "Repository.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <string>

#include <sys/stat.h>

#include "Config.h"
#include "Distributive.h"
#include "InstallerException.h"
#include "OSHelper.h"
#include "Package.h"
#include "RepositoryShared.h"
#include "SafeFile.h"
#include "Transport.h"

using namespace repository_shared;

struct Repository::ContentRead {
    Distributive read;
    std::set<int> listed;
    // The cache's update directory, for a record of the cache.
    std::string record;
    VersionRelease version;

    // The distributive's identity and components, without their content. Its
    // update tree is left out: a walk back reads a file for every update.
    void start(const Distributive &distributive)
    {
        read = Distributive(distributive);
        read.components = distributive.components;
        for (auto &entry : read.components)
            entry.second.clear_update_data();
        listed.clear();
        record.clear();
    }
};

bool Repository::read_update_content(const Distributive &distributive, const VersionRelease &version,
                                     const char *kind, UIProgress *progress, ContentRead &out)
{
    const std::string separator(1, os_helper->get_path_separator());
    const std::string path =
        prefix + distributive.make_update_prefix(version) + separator + kind + separator + "content.xml";
    // Each content file is fetched once a run: a long walk back must not
    // pay a round trip for every file each time it is read.
    auto fetched = content_fetches.find(path);
    if (fetched == content_fetches.end()) {
        try {
            transport->download_file(path, progress);
            fetched = content_fetches.emplace(path, std::string()).first;
        } catch (const InstallerException &e) {
            fetched = content_fetches.emplace(path, e.message.empty() ? std::string("failed") : e.message).first;
        }
    }
    if (!fetched->second.empty()) {
        log_line("\tthe " + std::string(kind) + " content of update " + version.to_string() +
                     " cannot be fetched: " + fetched->second,
                 10);
        return false;
    }
    log_line("processing update " + version.to_string() + " " + kind, 10);
    out.start(distributive);
    out.listed = read_content(&out.read, version, load_outline(path, "update"));
    return true;
}

bool Repository::read_cached_content(const Distributive &distributive, const VersionRelease *expected,
                                     ContentRead &out)
{
    // The cache has no base directory above its platform level.
    const std::string separator(1, os_helper->get_path_separator());
    const std::string cache = config->get_cached_repo_dir() + platform_dir;
    struct stat status;
    if (stat((cache + "history.xml").c_str(), &status) != 0)
        return false;
    // A cache that cannot be read holds no record; the repository may still tell.
    VersionRelease installed;
    std::shared_ptr<const XmlOutline> content_outline;
    try {
        std::shared_ptr<const XmlOutline> history = load_local_outline(cache + "history.xml", "history");
        const XmlOutline &file = *history;
        // The cached history holds the installed update of each distributive.
        for (Index update = 0; update < file.size() && installed.empty(); ++update)
            if (file.is(update, "update") &&
                enclosing_distributive_id("read_cached_content", file, update) == distributive.distributive_id)
                installed = read_version_release(file, update);
        if (installed.empty() || (expected && !(installed == *expected)))
            return false;
        // A refresh that did not know the content recorded none.
        const std::string content =
            cache + distributive.make_update_prefix(installed) + separator + "major/content.xml";
        if (stat(content.c_str(), &status) != 0)
            return false;
        content_outline = load_local_outline(content, "update");
    } catch (const InstallerException &e) {
        log_line("\tthe cache directory's record cannot be read: " + e.message, 10);
        return false;
    }
    log_line("processing cached update " + installed.to_string(), 10);
    out.start(distributive);
    out.listed = read_content(&out.read, installed, content_outline, cache);
    out.record = cache + distributive.make_update_prefix(installed) + separator;
    out.version = installed;
    return true;
}

bool Repository::process_recorded_update(Distributive *distributive)
{
    VersionRelease installed = distributive->get_installed_version();
    ContentRead read;
    if (installed.empty() || installed.modifier != VersionRelease::none ||
        !read_cached_content(*distributive, &installed, read))
        return false;
    log_line("the cache's record of update " + installed.to_string() + " stands for its content", 10);
    for (auto &entry : distributive->components) {
        entry.second.clear_update_data();
        if (read.listed.count(entry.first))
            entry.second.take_content(read.read.components.at(entry.first));
    }
    distributive->content_file = read.read.content_file;
    return true;
}

VersionRelease Repository::recorded_update(const Distributive &distributive)
{
    ContentRead read;
    return read_cached_content(distributive, nullptr, read) ? read.version : VersionRelease();
}

namespace repository_shared {

bool is_removal_script(const std::string &type)
{
    return type == "lib" || type == "configurator" || type == "preuninstall" || type == "postuninstall";
}

bool record_covers(const Component &listed)
{
    if (listed.get_packages().empty())
        return false;
    for (const auto &hint : listed.hints) {
        if (!is_removal_script(hint.first))
            continue;
        auto source = listed.hint_sources.find(hint.first);
        struct stat status;
        if (source == listed.hint_sources.end() || source->second.cached_file.empty() ||
            stat(source->second.cached_file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
    }
    return true;
}

}

namespace {

// Package ids name a package within one content file; pieced together from
// several, two packages may have met on one. The same file keeps its id.
void renumber_meeting_ids(Distributive &distributive)
{
    std::map<int, std::pair<std::string, std::string>> owners;
    int next_id = 1;
    for (const auto &entry : distributive.components)
        for (const ComponentPackage &package : entry.second.get_packages())
            next_id = std::max(next_id, package.package_id + 1);
    for (auto &entry : distributive.components)
        for (ComponentPackage &package : entry.second.get_packages()) {
            const std::pair<std::string, std::string> file{safe_file::base_name(package.file), package.md5};
            auto owner = owners.emplace(package.package_id, file).first;
            if (owner->second == file)
                continue;
            package.package_id = next_id++;
            owners.emplace(package.package_id, file);
        }
}

// The version at which the content lists the component's own package; empty
// where it lists none, or its file name tells none.
VersionRelease listed_own_version(const Component &listed, const Component &installed)
{
    for (const ComponentPackage &package : listed.get_packages()) {
        const Package file(package.package_id, package.file);
        if (file.get_name() != installed.major_package)
            continue;
        try {
            return file.get_version();
        } catch (const InstallerException &) {
            return VersionRelease();
        }
    }
    return VersionRelease();
}

// The record lists the component's own package at the version the machine has.
bool lists_installed_package(const Component &listed, const Component &installed)
{
    if (installed.major_package.empty() || installed.get_installed_versions().empty())
        return false;
    const VersionRelease listed_version = listed_own_version(listed, installed);
    return !listed_version.empty() && listed_version == installed.last_installed_version();
}

// What the content lists gives the installed component's own package at
// another version than the machine has.
bool lists_other_version(const Component &listed, const Component &installed)
{
    if (!installed.detected_by_own_package() || installed.get_installed_versions().empty())
        return false;
    const VersionRelease listed_version = listed_own_version(listed, installed);
    return !listed_version.empty() && !(listed_version == installed.last_installed_version());
}

// The content gives the component's own package at another version than the
// machine has.
bool lists_another_version(const Component &component)
{
    return lists_other_version(component, component);
}

// An installed component the machine shows by a package of its own came with
// packages: with none read for it, what it came with is not known. The setup
// program's build may be one that nothing lists any more.
bool needs_packages(const Distributive &distributive, const Component &component)
{
    return !distributive.selfupdate && !component.get_installed_versions().empty() &&
           component.detected_by_own_package();
}

}

bool Repository::record_is_whole(const Distributive &distributive)
{
    VersionRelease installed = distributive.get_installed_version();
    if (installed.empty())
        return true;
    const bool between = installed.modifier != VersionRelease::none;
    installed.modifier = VersionRelease::none;
    ContentRead read;
    const bool found = read_cached_content(distributive, between ? nullptr : &installed, read);
    for (const auto &entry : distributive.components) {
        if (!needs_packages(distributive, entry.second))
            continue;
        if (!found || !read.listed.count(entry.first) || !record_covers(read.read.components.at(entry.first)))
            return false;
    }
    return true;
}

std::vector<int> Repository::process_installed_content(Distributive *distributive, UIProgress *progress,
                                                       bool named_update, const std::set<int> &adding,
                                                       bool others)
{
    std::set<int> missing(adding);
    for (auto &entry : distributive->components) {
        entry.second.take_content(Component());
        if (!entry.second.get_installed_versions().empty())
            missing.insert(entry.first);
    }
    // What a record of the cache may not know between two updates: what this
    // run installed, and what is to be added.
    std::set<int> beyond(adding);
    beyond.insert(distributive->installed_in_run.begin(), distributive->installed_in_run.end());
    distributive->content_file.clear();
    distributive->content_known = true;
    VersionRelease installed = distributive->get_installed_version();
    if (installed.empty())
        return {};
    const bool between = installed.modifier != VersionRelease::none;
    installed.modifier = VersionRelease::none;
    log_line("processing installed content " + distributive->get_installed_version().to_string(), 10);

    // Where each component's content starts: a content read (none: empty),
    // changed by the minor contents of the path's updates before step.
    struct Start {
        const ContentRead *read;
        std::size_t step;
    };
    std::map<int, Start> starts;
    std::list<ContentRead> reads;
    const std::vector<UpdateStep> path = updates_leading_to(distributive->distributive_id, installed);
    // Between two updates (an update that stopped half way, say) a component
    // at a version an update on the way carries came with that update's
    // content: where on the way it is.
    std::map<int, std::size_t> own_steps;
    if (between)
        for (const auto &entry : distributive->components) {
            const VersionRelease own = entry.second.last_installed_distributive_version();
            if (entry.second.get_installed_versions().empty() || own.empty() || own.modifier != VersionRelease::none)
                continue;
            for (std::size_t k = 0; k < path.size(); ++k)
                if (path[k].version == own) {
                    own_steps[entry.first] = k;
                    break;
                }
        }
    auto take = [&](ContentRead &&read, std::size_t step) {
        reads.push_back(std::move(read));
        const ContentRead *taken = &reads.back();
        for (int id : taken->listed) {
            if (!missing.count(id))
                continue;
            // What is to be added comes from the repository, where its
            // package files are.
            if (!taken->record.empty() && (adding.count(id) || !record_covers(taken->read.components.at(id))))
                continue;
            // A record a stopped run wrote between two updates holds a
            // component as it was then: one this run installed anew at
            // another version is read where the run got it. A build
            // installed by hand is taken as recorded. A record further
            // back is brought on by the minor contents after it.
            if (!taken->record.empty() && step == 0 && beyond.count(id) &&
                lists_other_version(taken->read.components.at(id), distributive->components[id]))
                continue;
            // Nothing newer than its own update, and no record of another
            // version of its own package.
            auto own = own_steps.find(id);
            if (own != own_steps.end() &&
                (taken->record.empty()
                     ? step < own->second
                     : !lists_installed_package(taken->read.components.at(id), distributive->components[id])))
                continue;
            missing.erase(id);
            starts[id] = Start{taken, step};
        }
    };

    // The machine's own record of the update it is at comes first. Between
    // two updates the machine is at neither, and only the cache knows.
    ContentRead read;
    const ContentRead *own_record = nullptr;
    if (read_cached_content(*distributive, between ? nullptr : &installed, read)) {
        take(std::move(read), 0);
        own_record = &reads.back();
    }
    // Between two updates what was installed is read from the cache only,
    // but for what a removal by name may read at the named update, for what
    // the cache cannot know, and for what an update on the way carries.
    std::vector<int> held;
    if (between && !named_update)
        for (auto id = missing.begin(); id != missing.end();) {
            if (beyond.count(*id) || own_steps.count(*id)) {
                ++id;
                continue;
            }
            held.push_back(*id);
            id = missing.erase(id);
        }
    // Back along the way to the installed update: a component is read from
    // the nearest update that lists it, past whole contents too, since a
    // product may retire a component that stays installed.
    bool unread_on_the_way = false;
    const ContentRead *own_content = nullptr;
    for (std::size_t k = 0; k < path.size() && !missing.empty(); ++k) {
        if ((k > 0 || between) && read_cached_content(*distributive, &path[k].version, read))
            take(std::move(read), k);
        if (missing.empty())
            break;
        // What a file that cannot be read may have listed or changed stays unknown.
        if (!read_update_content(*distributive, path[k].version, "major", progress, read)) {
            unread_on_the_way = true;
            break;
        }
        take(std::move(read), k);
        if (k == 0)
            own_content = &reads.back();
    }
    // Every file on the way was read: what none lists started empty, to come
    // in with a minor content.
    if (!unread_on_the_way && !path.empty()) {
        for (int id : missing)
            starts[id] = Start{nullptr, path.size()};
        missing.clear();
    }
    missing.insert(held.begin(), held.end());
    // The components not installed, as the installed update's own content
    // lists them, for a record whole for each of them once it is installed.
    if (others && !between && !path.empty()) {
        if (!own_content && read_update_content(*distributive, path[0].version, "major", progress, read)) {
            reads.push_back(std::move(read));
            own_content = &reads.back();
        }
        // The machine's own record comes first: a minor-only update's major
        // content need not list what the record holds of it, such as the
        // packages a component whose own package went left behind.
        for (const ContentRead *content : {own_record, own_content})
            if (content)
                for (int id : content->listed)
                    if (!starts.count(id) && !missing.count(id) &&
                        distributive->components[id].get_installed_versions().empty() &&
                        (content != own_record || record_covers(content->read.components.at(id))))
                        starts[id] = Start{content, 0};
    }

    std::map<std::size_t, ContentRead> minors;
    for (const auto &found : starts) {
        const int id = found.first;
        Component component;
        const ContentRead *start = found.second.read;
        if (start && start->listed.count(id))
            component = start->read.components.at(id);
        bool complete = true;
        auto own = own_steps.find(id);
        const std::size_t end = own == own_steps.end() ? 0 : own->second;
        for (std::size_t j = found.second.step; j-- > end && complete;) {
            if (!path[j].has_minor)
                continue;
            auto minor = minors.find(j);
            if (minor == minors.end()) {
                if (!read_update_content(*distributive, path[j].version, "minor", progress, read)) {
                    complete = false;
                    continue;
                }
                minor = minors.emplace(j, std::move(read)).first;
            }
            if (minor->second.listed.count(id))
                component.apply_changes(minor->second.read.components.at(id));
        }
        // Without a change it may have had, its content is not known.
        if (!complete) {
            missing.insert(id);
            continue;
        }
        distributive->components[id].take_content(component);
    }
    for (const auto &entry : distributive->components)
        if (needs_packages(*distributive, entry.second) && entry.second.get_packages().empty())
            missing.insert(entry.first);
    // A run that did not finish may have installed versions the cache does
    // not record; a run that reads the cache alone cannot tell what they came
    // with. A build installed by hand without such a run is taken as recorded.
    if (record_may_be_behind && reads_cache_only())
        for (const auto &found : starts)
            if (lists_another_version(distributive->components[found.first]))
                missing.insert(found.first);
    // Known nowhere on the way, a component is still told by the cache's
    // record of another update where that lists its own package at the
    // version installed: a run stopped in an update leaves the machine
    // between the record and the update the machine shows.
    ContentRead recorded;
    if (!missing.empty() && read_cached_content(*distributive, nullptr, recorded))
        for (auto id = missing.begin(); id != missing.end();) {
            const Component &installed_component = distributive->components[*id];
            if (adding.count(*id) || !recorded.listed.count(*id) ||
                !record_covers(recorded.read.components.at(*id)) ||
                !lists_installed_package(recorded.read.components.at(*id), installed_component)) {
                ++id;
                continue;
            }
            distributive->components[*id].take_content(recorded.read.components.at(*id));
            id = missing.erase(id);
        }

    if (!reads.empty())
        distributive->content_file = reads.front().read.content_file;
    renumber_meeting_ids(*distributive);
    for (int id : missing)
        distributive->components[id].take_content(Component());
    distributive->content_known = missing.empty();
    return std::vector<int>(missing.begin(), missing.end());
}
