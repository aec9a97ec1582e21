#ifndef ZEM_INSTALLATION_RECORD_H
#define ZEM_INSTALLATION_RECORD_H

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RunJournal.h"
#include "VersionRelease.h"

class Component;
class Distributive;
class PackageHelper;
class Repository;

// A script a run owes, with the text and the argument it was to run with.
struct OwedScript {
    PlannedScript planned;
    std::string text;
    bool done = false;
    // Not run before the whole uninstall, and owed no more once it begins.
    bool set_aside = false;
};

// The one account a run leaves the next: what the product installed, by
// component and package version, and what a run is doing and still owes
// (components to install, a transaction under way, configuration scripts
// not yet run). The first lives in the cache directory, the second in the
// mark beside it; both are written through to the disk before and after
// every transaction and script, and the mark is there only while something
// is owed. This class is their only writer, the cache's descriptions
// included.
class InstallationRecord : public RunJournal
{
public:
    // What a transaction under way was doing, for the next run to finish.
    struct Transaction {
        std::string action;
        int install_priority = 0;
        std::vector<JournalPackage> packages;
        // The versions of each package's name in the RPM database before it began.
        std::map<std::string, std::vector<VersionRelease>> before;
    };
    struct ComponentRecord {
        std::string name;
        std::vector<RecordedPackage> packages;
    };
    // Distributive id, component id.
    using ComponentKey = std::pair<int, int>;

    InstallationRecord() = default;
    InstallationRecord(const InstallationRecord &) = delete;
    InstallationRecord &operator=(const InstallationRecord &) = delete;

    // Reads both; cache_dir is the setting "cached_repo" (empty keeps no
    // record). A mark that is no regular file is replaced by an empty one.
    void open(const std::string &cache_dir, PackageHelper *package_helper);
    const std::string &mark_path() const { return mark; }
    // Removes what a run that died left of the files this class writes.
    void remove_leftovers() const;
    // Where a script owed is put for its run: a name remove_leftovers knows.
    std::string script_file_prefix() const;

    // -- what the product installed ------------------------------------------
    // The packages the product installed of the component; false where the
    // record cannot tell: an earlier build's cache records no package. What
    // this build's runs installed is told always.
    bool packages_of(int distributive_id, int component_id, std::vector<RecordedPackage> &packages) const;
    const std::map<ComponentKey, ComponentRecord> &components() const { return installed; }
    // The recorded package as the RPM database has it: at its version, or,
    // where another build of it replaced that one (an rpm -U by hand), at
    // the versions of that name; empty when it is gone.
    std::vector<RecordedPackage> on_machine(const RecordedPackage &package) const;
    // Where the record cannot tell: what the component's content lists that
    // the RPM database has, as an earlier build's cache is read.
    std::vector<RecordedPackage> from_content(const std::vector<Distributive> &distributives,
                                              const Component &component) const;
    // The versions of the name in the RPM database.
    std::vector<VersionRelease> versions_of(const std::string &name) const;

    // -- what the previous run left -------------------------------------------
    // A mark was there at the start, of this build or an earlier one.
    bool unfinished() const { return was_unfinished; }
    const std::string &previous_log() const { return previous_log_file; }
    // The components the previous run was to install, by name.
    const std::vector<std::string> &owed_components() const { return owed; }
    // The transaction under way and the scripts owed, which the next run
    // finishes before its own work; empty when there are none.
    std::string owed_work() const;
    const Transaction *owed_transaction() const { return has_transaction ? &transaction : nullptr; }
    const std::vector<OwedScript> &owed_scripts() const { return scripts; }
    // A whole uninstall began: once the product is gone, the cache goes.
    bool uninstalling() const { return whole_uninstall; }
    bool refresh_owed() const { return refresh; }

    // -- the run's own account ------------------------------------------------
    // Before the first change of the run, and of each installation after
    // it: the mark names the log and the components the run is to install.
    // Throws when it cannot be written, so that nothing changes without it.
    void begin_run(const std::string &log_file, const std::vector<std::string> &components);
    // Owed components this run does not install, by the operator's choice.
    void drop_components(const std::set<std::string> &names);
    void begin_whole_uninstall(const std::string &log_file);
    // For the whole uninstall: the components and the installation's
    // scripts owed are not run, and owed no more once the uninstall begins
    // (a refused one leaves them owed). Returns what they are, as owed_work
    // tells it; empty when none.
    std::string set_aside_installation_work();
    // A transaction the next run finished, closed as its own end would be.
    void close_transaction() { transaction_ended(); }
    void script_done(std::size_t index);
    // The cache does not yet show the machine: the next run that can reads
    // it anew.
    void owe_refresh();
    // After a success: nothing is owed, the mark goes.
    void finished();
    // This run wrote the mark: its success is to remove it.
    bool marked_by_this_run() const { return marked_here; }
    // After a failure or a stop: the record of installed packages shows the
    // RPM database, and the mark stays with what is owed.
    void settle();
    bool owes() const;

    // The cache's descriptions written anew from the distributives, the
    // record of installed packages with them.
    // contents_known: every installed component's content was read; where
    // one was not, the record stays one that cannot tell all.
    void refresh_cache(Repository *repository, std::vector<Distributive> &distributives, bool contents_known);
    // The end of the whole uninstall: the cache goes, then the mark.
    void remove_cache(Repository *repository);

    // RunJournal
    void scripts_begin(const std::vector<PlannedScript> &planned) override;
    bool ran_before(const PlannedScript &script) override;
    void script_ended(const PlannedScript &script, bool succeeded) override;
    void scripts_end() override;
    void transaction_begins(const std::string &action, int install_priority,
                            const std::vector<JournalPackage> &packages,
                            const std::vector<PlannedScript> &post) override;
    void transaction_ended() override;

private:
    using RanScript = std::tuple<std::string, int, std::string>;

    void read_installed();
    void read_mark();
    void write_mark();
    void write_installed();
    std::string mark_text() const;
    std::string installed_text() const;
    // What the transaction under way changed, by the RPM database now.
    void take_transaction_into_record();
    void add_package(const ComponentKey &key, const std::string &component, const RecordedPackage &package);
    void remove_package(const RecordedPackage &package);
    // An earlier build's record completed from the content read of what the
    // distributives show installed.
    void take_from_content(const std::vector<Distributive> &distributives, bool contents_known);
    RanScript ran_key(const PlannedScript &script, const std::string &text) const;

    std::string cache;
    std::string mark;
    std::string installed_file;
    PackageHelper *package_helper = nullptr;

    std::map<ComponentKey, ComponentRecord> installed;
    // The record tells every package the product installed; an earlier
    // build's cache does not.
    bool complete = true;
    bool marked_here = false;
    bool installed_changed = false;

    bool was_unfinished = false;
    std::string previous_log_file;
    std::string log_file;
    std::vector<std::string> owed;
    bool refresh = false;
    bool whole_uninstall = false;
    bool has_transaction = false;
    Transaction transaction;
    std::vector<OwedScript> scripts;
    // The scripts the previous run ran in a group it did not carry through,
    // and those of the group this run is in before its transaction.
    std::set<RanScript> ran;
    std::set<RanScript> ran_here;
};

#endif
