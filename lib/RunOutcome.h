#ifndef ZEM_RUN_OUTCOME_H
#define ZEM_RUN_OUTCOME_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VersionRelease.h"

class Distributive;
class HintExecutor;
class PackageHelper;
class Repository;

// What the transactions of one run installed and erased, by component, to be
// held against what the RPM database shows once they are over. Only the
// components the installed-version detection reads by their own package take
// part; a later transaction's word on a component replaces an earlier one's.
class RunOutcome
{
public:
    // After an installation transaction over the list.
    void note_installed(const std::vector<Distributive> &list);
    // Before a removal transaction over the list.
    void note_erased(const std::vector<Distributive> &list);
    void clear()
    {
        chosen.clear();
        erased.clear();
    }
    bool empty() const { return chosen.empty() && erased.empty(); }
    // One line for each noted component that machine, the distributives
    // detected afresh, does not show as noted. The version a component was
    // installed at is the one the repository's history gives it in the
    // update installed.
    // Each package a removal gave up that packages still shows installed
    // makes a line as well.
    std::vector<std::string> differences(std::vector<Distributive> &machine, Repository *repository,
                                         HintExecutor *hint_executor, PackageHelper *packages) const;

private:
    struct Choice
    {
        std::string distributive;
        std::string component;
        std::string package;
        bool installed;
        // The distributive's update that installed it; for a package erased
        // at a version, that version.
        VersionRelease update;
    };
    // By distributive id and component id.
    std::map<std::pair<int, int>, Choice> chosen;
    // The packages a removal gave up, by name, with the component that gave
    // each up.
    std::map<std::string, Choice> erased;
};

#endif
