#ifndef ZEM_REFUSAL_H
#define ZEM_REFUSAL_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "InstallerException.h"

class VersionRelease;

// One thing a run refuses before it changes anything: what (a component of a
// distributive), why, and the way on. Every sentence of a refusal is built
// here, and only here.
struct Refusal
{
    // The ways on a refusal names; a message names each once, after its lines.
    enum Way {
        no_way,
        // Run again without the components this command line names.
        without_named,
        // Run again with a -u the distributives offer, or without -u.
        offered_version,
        // Run again once the repository delivers the installed update.
        delivered_update,
    };

    std::string component;
    std::string distributive;
    // The sentence, without the way on.
    std::string line;
    Way way = no_way;

    // "Component 'X'<whose> cannot be installed: <why>".
    static Refusal cannot_install(const std::string &component, const std::string &distributive,
                                  const std::string &whose, const std::string &why, Way way);

    // What stands between the component's name and "cannot be installed" or
    // "is left out".
    static const char previous_run_left[];
    static const char remembered[];
    static const char always_required[];
    static std::string required_by(const std::string &dependent);

    // Why a component cannot be had, each about its distributive.
    static std::string no_package_here(const VersionRelease &update, const std::string &distributive);
    static std::string not_contained(const VersionRelease &update, const std::string &distributive);
    // offered: the whole updates a batch run can name, for a -u that names
    // none of them; empty otherwise.
    static std::string no_version(const std::string &distributive, const std::string &update,
                                  const std::vector<VersionRelease> &offered);
    static std::string held_nowhere(const std::string &cache_dir, const VersionRelease &update,
                                    const std::string &distributive, bool installed);

    // Said of the places a run read for a content: the text before "it".
    static std::string neither_holds(const std::string &cache_dir);

    // The warning of a component the run leaves out instead of refusing it.
    static std::string left_out(const std::string &component, const std::string &whose, const std::string &why);

    // The text that follows a message naming the way.
    static const char *way_text(Way way);

    // A -u that no distributive offers.
    static InstallerException unoffered_version(const std::string &update, const std::string &why);
    // A removal whose packages no content read tells. which: the components
    // meant ("that are to be removed"), or empty for all. between_updates:
    // only the cache was asked. cache_only: for a run from the cache, what
    // it could not read and how to go on.
    static InstallerException unknown_content(const std::string &distributive, const std::string &cache_dir,
                                              const std::string &which, const std::string &consequence,
                                              bool between_updates, const std::string &cache_only);
    // For a run that read the cache alone: why, and how to read the
    // repository as well. unread: the repository it could not read, and why.
    static std::string cache_only(const std::string &unread);
    // Packages that stay installed require some the removal erases; failure:
    // rpm's dependency check, which names both.
    static InstallerException still_required(const std::string &consequence, const std::string &failure);
    // Removal scripts that could not be fetched before anything changed.
    static InstallerException scripts_not_at_hand(const std::string &consequence, const std::string &failure,
                                                  bool cached_run, const std::string &unread);
    // After a failed download of an installation from the cache's record of
    // an installed update the repository pruned. newer: the newest whole
    // update it offers beyond the installed one, or empty.
    static std::string pruned_update(const VersionRelease &update, const std::string &distributive, bool changed,
                                     const std::string &newer);
    // Components a batch run names that the product does not have.
    static std::string unknown_component(const std::string &name);
    static std::string remembered_unknown(const std::string &name);
    static InstallerException unknown_components();
    // A repair of an installation between two updates that no whole update follows.
    static InstallerException no_repairing_update(const std::string &product);
};

// The refusals one check found, thrown as one error: every line, then each
// way on they name once, in the order the check gives.
class Refusals
{
public:
    explicit Refusals(std::vector<Refusal::Way> order) : order(std::move(order)) {}
    void add(const Refusal &refusal);
    bool empty() const { return refusals.empty(); }
    bool names(const std::string &component) const;
    std::string message() const;

private:
    std::vector<Refusal::Way> order;
    std::vector<Refusal> refusals;
    std::set<Refusal::Way> ways;
};

// How to go on after a failure to fetch a file of the repository; empty
// where the message tells it already.
std::string way_on(const std::string &message);
// A configuration script's failure, with how to go on after it.
std::string script_failed(const std::string &message);

#endif
