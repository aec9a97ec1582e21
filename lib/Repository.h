#ifndef ZEM_REPOSITORY_H
#define ZEM_REPOSITORY_H

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BranchUpdates.h"
#include "Component.h"
#include "ProductRelease.h"
#include "VersionRelease.h"
#include "VtCompatTable.h"
#include "XmlHolders.h"
#include "XmlOutline.h"

class Config;
class Distributive;
class OSHelper;
class Transport;
class UIProgress;

// The reader of the package repository's descriptions. Each description file
// is parsed once into an outline and read from it by every later call; it is
// parsed again only when the file changed since (a new download, say).
class Repository
{
public:
    Repository();

    // Fixes the layout from the setting "repository", reads product.xml and
    // fetches library.xml and history.xml into their local places.
    void init(Config *config, Transport *transport, OSHelper *os_helper, UIProgress *progress);
    // Parses the local copy of a repository file into a tree, once its
    // outline passed load_outline's checks.
    void load_xml_file(const std::string &path, const std::string &root_name, XmlDocHolder &doc, xmlNode *&root);
    // The outline of the local copy of a repository file, whose root element
    // and format version are checked.
    std::shared_ptr<const XmlOutline> load_outline(const std::string &path, const std::string &root_name);
    // The same for a file given by its own path.
    std::shared_ptr<const XmlOutline> load_local_outline(const std::string &local, const std::string &root_name);
    // How many times a description file was parsed into an outline.
    std::size_t outlines_read() const { return outline_reads; }
    void parse_product_xml(UIProgress *progress);
    // False, leaving out as it was, when the product names no self-update
    // distributive.
    bool get_self_update_distributive(Distributive &out);

    void get_distributives(std::vector<Distributive> &out);
    // Adds to the map; an id already present is replaced.
    void get_components(int distributive_id, std::map<int, Component> &components);
    // Required component id -> dependent ids in file order; -1 as a dependent
    // means always required.
    void get_component_dependencies(std::map<int, std::vector<int>> &dependents);

    // Appends the branches holding anything installable on top of installed.
    void get_branches(int distributive_id, std::vector<BranchUpdates> &branches, const VersionRelease &installed);
    bool update_has_major(int distributive_id, const VersionRelease &version);

    // The update carrying that component version, or the nearest one marked
    // just above or just below it; empty when no update lists the component.
    VersionRelease get_distributive_version(int distributive_id, int component_id,
                                            const VersionRelease &component_version);
    // The component version the newest update up to that one lists; empty
    // when none lists the component.
    VersionRelease component_version_at(int distributive_id, int component_id, const VersionRelease &update_version);
    // With no distributives every release; otherwise those bringing some
    // installed distributive to a newer version.
    void get_product_releases(std::vector<ProductRelease> &out, std::vector<Distributive> &distributives);

    std::unique_ptr<VtCompatTable> load_vtcompat(UIProgress *progress);

    // Replace the packages and scripts of every component of the distributive
    // with those of the update's content; the version carries no modifier.
    void process_major_update(Distributive *distributive, const VersionRelease &version, UIProgress *progress);
    void process_minor_update(Distributive *distributive, const VersionRelease &version, UIProgress *progress);
    void process_update(Distributive *distributive, const VersionRelease &version, UIProgress *progress, bool major);
    // Fills the components with the packages and scripts they were installed
    // with, leaving their flags as they are. The cache directory's record of
    // the installed update comes first; a component it does not cover is read
    // from the nearest update on the way back that lists it (the cache's
    // record of that update, else the repository's major content), changed
    // by the minor contents after it. Each content file is fetched once a
    // run. Between two updates only the cache is read, unless named_update
    // allows the update the version names. adding: components not installed
    // to read as well, from the repository, which holds their files. Returns
    // the components wanted whose content is found nowhere.
    // others: the components neither installed nor added take what the
    // installed update's own content lists.
    std::vector<int> process_installed_content(Distributive *distributive, UIProgress *progress,
                                               bool named_update = false, const std::set<int> &adding = {},
                                               bool others = false);
    // Whether the cache directory's record of the installed update covers
    // every component installed by a package of its own: a run that can read
    // the repository completes a record that does not.
    bool record_is_whole(const Distributive &distributive);
    // Fills the components with the packages and scripts the cache
    // directory's record of the installed update lists, as
    // process_major_update does with the repository's; false when it holds
    // no record of that update.
    bool process_recorded_update(Distributive *distributive);
    // The update the cache directory records the distributive at, with its
    // content; empty when it records none.
    VersionRelease recorded_update(const Distributive &distributive);
    // After a run that did not finish, the cache's record may name other
    // versions than the machine has.
    void set_record_may_be_behind(bool behind) { record_may_be_behind = behind; }
    // True when the package is not for this machine; the last recognised
    // child of the condition decides.
    bool condition_not_met(const XmlOutline &file, XmlOutline::Index condition);
    std::string get_package_file_path(Distributive *distributive, const VersionRelease &version,
                                      const std::string &file);
    std::string get_hints_path(const std::string &update_dir, const std::string &file);

    // Copies the descriptions of what is installed, with a history holding
    // only the installed update of each distributive, into the cache
    // directory; with the repository "cached" nothing is written.
    void update_cached_repository(std::vector<Distributive> &distributives);
    void remove_cached_repository();

    // Repository-relative paths, with the separator of the OSHelper.
    std::string base_dir;
    std::string platform_dir;
    std::string prefix;
    std::string product_xml_path;
    // Set once the compatibility table has been read in this run.
    std::string vtcompat_xml_path;
    std::string summary;
    std::string license;
    // 0: none.
    int selfupdate_distributive_id;
    std::string cached_repo_dir;

protected:
    using Index = XmlOutline::Index;
    // Returns the id it stored the component under.
    int parse_component_node(const XmlOutline &file, Index node, std::map<int, Component> &components);
    // found is this branch's own: what a nested branch does to it never comes back.
    void process_branch_node(const XmlOutline &file, Index branch, const VersionRelease &installed, bool found,
                             BranchUpdates &out);
    void parse_update_components(const XmlOutline &file, Index components, std::map<int, VersionRelease> &versions);
    VersionRelease read_version_release(const XmlOutline &file, Index element);
    // Returns the ids of the components the content lists. Scripts read from
    // the cache directory (cache_dir, its platform level) get their file there.
    std::set<int> read_content(Distributive *distributive, const VersionRelease &version,
                               const std::shared_ptr<const XmlOutline> &outline,
                               const std::string &cache_dir = std::string());
    // selected: the content's component elements whose id is the component's;
    // package_ids: those the content file has given so far.
    void process_component_update(const XmlOutline &file, const std::vector<Index> &selected,
                                  Distributive *distributive, const VersionRelease &version, Component *component,
                                  const char *component_id_text, std::set<int> &package_ids);

    // Borrowed from the entry point.
    Transport *transport;
    Config *config;
    OSHelper *os_helper;

private:
    bool record_may_be_behind = false;
    // The run reads the cache directory as its repository.
    bool reads_cache_only() const;
    // A parsed file with what identifies the file it was parsed from.
    struct CachedOutline {
        std::shared_ptr<const XmlOutline> outline;
        std::vector<long long> identity;
    };
    // The component elements of each distributive of history.xml by their
    // component id, so mapping an installed version costs no walk of the file.
    struct ComponentIndex {
        std::vector<double> distributive_ids;
        std::map<int, std::vector<Index>> components;
    };

    const std::vector<ComponentIndex> &history_components(const std::shared_ptr<const XmlOutline> &history);
    // Calls visit(component version, update version) for each listing of the
    // component in history.xml, in file order, until it returns false.
    void each_listing(int distributive_id, int component_id,
                      const std::function<bool(const VersionRelease &, const VersionRelease &)> &visit);

    // One content file read into a copy of a distributive.
    struct ContentRead;
    // The update's content of that kind ("major", "minor") from the
    // repository; false when it cannot be fetched.
    bool read_update_content(const Distributive &distributive, const VersionRelease &version, const char *kind,
                             UIProgress *progress, ContentRead &out);
    // The cache directory's copy of the distributive's installed update,
    // when it holds one and that is the update expected (any, when null).
    bool read_cached_content(const Distributive &distributive, const VersionRelease *expected, ContentRead &out);
    // One update on the way to the installed one, with what history says of
    // its contents.
    struct UpdateStep {
        VersionRelease version;
        bool has_major;
        bool has_minor;
    };
    // The update and those before it on the way to it, nearest first: back
    // along its branch, and from a fork on from the update it hangs from.
    // Empty when history does not list it.
    std::vector<UpdateStep> updates_leading_to(int distributive_id, const VersionRelease &version);
    // The content file the cache keeps of the installed update: each
    // component the run knows, with its scripts copied into hints_dir; a
    // component whose removal scripts are not at hand is left out. Returns
    // how many scripts were copied.
    int write_cached_content(const Distributive &distributive, const std::string &path,
                             const std::string &hints_dir);

    std::map<std::string, CachedOutline> outlines;
    // The content files fetched in this run, with why each that failed did.
    std::map<std::string, std::string> content_fetches;
    std::size_t outline_reads = 0;
    // Holds the outline it indexes, so a new parse is never taken for it.
    std::shared_ptr<const XmlOutline> indexed_history;
    std::vector<ComponentIndex> component_index;

    std::string history_path() const { return prefix + "history.xml"; }
    std::string library_path() const { return prefix + "library.xml"; }
    // Files kept beside the program or in the cache have no platform level
    // above them.
    bool is_local_copy_layout() const;
};

#endif
