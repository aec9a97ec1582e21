/*
 * Words the messages that say why a component cannot be installed, is left out or holds up an
 * uninstall, and what to run next. A reason such as not_contained() is built first;
 * cannot_install() then joins one with the component into a Refusal, which also carries a Way, the
 * kind of advice that fits. Refusals gathers these, and message() puts the advice after their
 * lines. Exceptions are returned, so raising them is up to the caller. The pieces bring their own
 * spaces, commas and line breaks, so each must suit the text it is joined to.
 */
#include "Refusal.h"

#include <algorithm>

#include <boost/algorithm/string/predicate.hpp>

#include "VersionRelease.h"

// These clauses go right after the quoted component name, as the whose argument, hence the leading
// comma and the closing one: "Component 'a', which is always required, cannot be installed: ...".
const char Refusal::previous_run_left[] = ", which the previous run did not install,";
const char Refusal::remembered[] = ", remembered from an earlier run,";
const char Refusal::always_required[] = ", which is always required,";

// Ends in the verb, so the caller must append the object with its own leading space.
std::string Refusal::neither_holds(const std::string &cache_dir)
{
    return "neither the repository nor the cache directory '" + cache_dir + "' holds";
}

namespace {

std::string of_update(const VersionRelease &update, const std::string &distributive)
{
    return "update " + update.to_string() + " of distributive '" + distributive + "'";
}

}

// whose is either empty or a clause with its commas, such as the result of required_by(). way does
// not show in the line; it is kept in the Refusal for Refusals::add().
Refusal Refusal::cannot_install(const std::string &component, const std::string &distributive,
                                const std::string &whose, const std::string &why, Way way)
{
    return {component, distributive, "Component '" + component + "'" + whose + " cannot be installed: " + why, way};
}

std::string Refusal::required_by(const std::string &dependent)
{
    return ", required by '" + dependent + "',";
}

std::string Refusal::no_package_here(const VersionRelease &update, const std::string &distributive)
{
    return of_update(update, distributive) + " has no package of it for this system";
}

std::string Refusal::not_contained(const VersionRelease &update, const std::string &distributive)
{
    return of_update(update, distributive) + " does not contain it";
}

// With nothing on offer the bracketed part is dropped, as there would be no versions to list after
// "only".
std::string Refusal::no_version(const std::string &distributive, const std::string &update,
                                const std::vector<VersionRelease> &offered)
{
    const std::string why = "distributive '" + distributive + "' has no version to install";
    if (offered.empty())
        return why;
    std::string versions;
    // The separator goes before each version but the first, which is told by versions still being
    // empty: A and B give "A, B".
    for (const VersionRelease &version : offered)
        versions += (versions.empty() ? "" : ", ") + version.to_string();
    return why + " (it offers no version " + update + ", only " + versions + ")";
}

std::string Refusal::held_nowhere(const std::string &cache_dir, const VersionRelease &update,
                                  const std::string &distributive, bool installed)
{
    return neither_holds(cache_dir) + " its content at " + of_update(update, distributive) +
           (installed ? ", which is installed" : "");
}

// Gives a plain string rather than a Refusal, so no advice is attached to it.
std::string Refusal::left_out(const std::string &component, const std::string &whose, const std::string &why)
{
    return "[WARNING] Component '" + component + "'" + whose + " is left out: " + why;
}

// Returns string literals: the result is never null and must not be freed. no_way gives an empty
// text.
const char *Refusal::way_text(Way way)
{
    switch (way) {
    case without_named:
        return "Nothing was installed or updated: run zem-setup again without the components named above";
    case offered_version:
        return "Nothing was installed or updated: run zem-setup again with -u naming a version that the "
               "distributives above offer, or without -u";
    case delivered_update:
        return "Nothing was installed or updated: run zem-setup again once the repository delivers that update, "
               "or with -r naming a repository that does";
    case no_way:
        break;
    }
    return "";
}

InstallerException Refusal::unoffered_version(const std::string &update, const std::string &why)
{
    return INSTALLER_EXCEPTION("choose_components_to_install", "No distributive offers version " + update +
                                                                   " to install or upgrade to; " + why + "\n" +
                                                                   way_text(offered_version));
}

// A non-empty cache_only means the repository was not read, so it decides the wording first, even
// when between_updates is set; the text must not claim that the repository lacks the content. It
// is also appended at the end, after a semicolon.
InstallerException Refusal::unknown_content(const std::string &distributive, const std::string &cache_dir,
                                            const std::string &which, const std::string &consequence,
                                            bool between_updates, const std::string &cache_only)
{
    std::string where;
    if (!cache_only.empty())
        where = "the cache directory '" + cache_dir + "' does not hold";
    else if (between_updates)
        where = "it is installed between two updates, and the cache directory '" + cache_dir + "' does not hold";
    else
        where = neither_holds(cache_dir);
    // which brings no space of its own; adding one only when it is set avoids a double space
    // before "are not known".
    return INSTALLER_EXCEPTION("process_installed_content",
                               "The packages of the components of distributive '" + distributive + "' " +
                                   (which.empty() ? "" : which + " ") + "are not known: " + where +
                                   " the content they were installed from, so " + consequence +
                                   (cache_only.empty() ? "" : "; " + cache_only));
}

// An empty unread means there is no repository to name as unreadable, so the advice is to give one
// with -r; otherwise the advice is to retry.
std::string Refusal::cache_only(const std::string &unread)
{
    if (unread.empty())
        return "the run read the cache directory only: run it with -r and the repository's address to read the "
               "repository as well";
    return "the run read the cache directory only, as it could not read the repository '" + unread +
           ": run it again once it can read the repository";
}

InstallerException Refusal::still_required(const std::string &consequence, const std::string &failure)
{
    return INSTALLER_EXCEPTION("uninstall",
                               "Packages that stay installed require packages to be removed, so " + consequence +
                                   ": " + failure);
}

InstallerException Refusal::scripts_not_at_hand(const std::string &consequence, const std::string &failure,
                                                bool cached_run, const std::string &unread)
{
    // Stays empty when cached_run is false, whatever unread holds, and the message then ends with
    // the failure.
    std::string remedy;
    if (cached_run && unread.empty())
        remedy = "\nThe run read the cache directory only; run it with -r and the repository's address to "
                 "fetch them from the repository";
    else if (cached_run)
        remedy = "\nThe run read the cache directory only, as it could not read the repository '" + unread +
                 ": run it again once it can read the repository";
    return INSTALLER_EXCEPTION("uninstall", "The removal scripts of the components to be removed are not all at "
                                            "hand, so " +
                                                consequence + ": " + failure + remedy);
}

// Starts with a line break because it is meant to follow another message. The advice to update
// appears only when newer names an update; the advice on the whole uninstall is always given.
std::string Refusal::pruned_update(const VersionRelease &update, const std::string &distributive, bool changed,
                                   const std::string &newer)
{
    std::string text = "\nThe repository no longer holds " + of_update(update, distributive) +
                       ", and not every file of it is at hand" +
                       (changed ? std::string(". ") : "; nothing was changed. ");
    if (!newer.empty())
        text += "An update to one the repository holds installs what is missing at that update: zem-setup "
                "--install -u " + newer + ". ";
    return text + "The whole uninstall needs none of its files: zem-setup --uninstall";
}

std::string Refusal::unknown_component(const std::string &name)
{
    return "[ERROR] Specified component '" + name + "' does not exist";
}

std::string Refusal::remembered_unknown(const std::string &name)
{
    return "[WARNING] Component '" + name + "'" + remembered + " does not exist; it is left out";
}

// Names no component itself; unknown_component() words the line for a single one.
InstallerException Refusal::unknown_components()
{
    return INSTALLER_EXCEPTION("show_installed_version", "Some specified components do not exist");
}

InstallerException Refusal::no_repairing_update(const std::string &product)
{
    return INSTALLER_EXCEPTION("choose_version_to_install",
                               "Installation of " + product +
                                   " is broken and needs to be repaired.\nUnfortunatelly suitable update is not "
                                   "available.");
}

void Refusals::add(const Refusal &refusal)
{
    refusals.push_back(refusal);
    // no_way is kept out of ways, since its empty advice would add a blank line to message().
    if (refusal.way != Refusal::no_way)
        ways.insert(refusal.way);
}

// Compares the component field exactly; a component mentioned only in another one's "required by"
// clause is not found.
bool Refusals::names(const std::string &component) const
{
    return std::any_of(refusals.begin(), refusals.end(),
                       [&component](const Refusal &refusal) { return refusal.component == component; });
}

// Refusals keep the order they were added in, while advice follows order and appears once however
// many refusals share it. Two refusals with without_named and one with no_way give three lines and
// one advice. A Way absent from order would be dropped silently.
std::string Refusals::message() const
{
    std::string text;
    for (const Refusal &refusal : refusals)
        text += (text.empty() ? "" : "\n") + refusal.line;
    for (Refusal::Way way : order)
        if (ways.count(way))
            text += std::string("\n") + Refusal::way_text(way);
    return text;
}

// Recognises a failed download by its wording alone, so these patterns must stay in step with the
// messages they match. The result is a suffix with its own line break, or empty for other
// messages.
std::string way_on(const std::string &message)
{
    // A message that already tells which zem-setup run to make, such as one ending in way_text(),
    // gets no second advice.
    if (boost::algorithm::contains(message, "zem-setup "))
        return std::string();
    if (boost::algorithm::starts_with(message, "Error while downloading '") ||
        (boost::algorithm::starts_with(message, "File ") && boost::algorithm::ends_with(message, " is not available")))
        return "\nRun zem-setup again once the repository delivers it, or with -r naming a repository that does";
    return std::string();
}

// The added sentence contains "zem-setup ", so way_on() adds nothing to a message that has passed
// through here.
std::string script_failed(const std::string &message)
{
    return message + "\nOnce what the script tells is mended, run zem-setup again to go on";
}
