#ifndef ZEM_RUN_JOURNAL_H
#define ZEM_RUN_JOURNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "Package.h"

// One configuration script as a group runs it.
struct PlannedScript {
    std::string type;
    int component_id = 0;
    std::string component;
    std::string file;
    // The argument after --packages, quotes included.
    std::string argument;
};

// The component that brings a package or gives it up.
struct PackageOwner {
    int distributive_id = 0;
    int component_id = 0;
    std::string component;
};

// One package of a transaction, with what is needed to carry the
// transaction out again: the file, where the repository has it, its sum.
struct JournalPackage {
    // "install", "upgrade", "resolve" or "erase".
    std::string kind;
    std::string name;
    VersionRelease version;
    std::string path;
    std::string local_file;
    std::string md5;
    std::uint64_t size = 0;
    std::string upgrade_code;
    PackageOwner owner;
};

// What the collections and the script runner tell while they change the
// machine, each before it begins and after it ends, so that a run cut off
// anywhere leaves the next one the account of what it still owes.
class RunJournal
{
public:
    virtual ~RunJournal() {}

    // The scripts of one group, in the order they run, before the first.
    virtual void scripts_begin(const std::vector<PlannedScript> &scripts) = 0;
    // A script the previous run ran in a group it did not carry through
    // runs no second time.
    virtual bool ran_before(const PlannedScript &script) = 0;
    virtual void script_ended(const PlannedScript &script, bool succeeded) = 0;
    virtual void scripts_end() = 0;
    // post: the scripts that run once the transaction is in.
    virtual void transaction_begins(const std::string &action, int install_priority,
                                    const std::vector<JournalPackage> &packages,
                                    const std::vector<PlannedScript> &post) = 0;
    virtual void transaction_ended() = 0;
};

#endif
