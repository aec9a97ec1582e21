/*
 * Builds and searches a tree in which a branch holds updates and an update can hold further
 * branches. Lookups cover the branch's own updates, not those of nested branches, and throw when
 * nothing fits, so a returned reference points at a stored update.
 */
#include "BranchUpdates.h"

#include "InstallerException.h"

Update::Update() : flag(false), has_major(false), has_minor(false), size_major(0), size_minor(0)
{
}

Update::Update(const VersionRelease &version, const char *description, bool has_major, bool has_minor,
               const char *date, std::uint64_t size_minor, std::uint64_t size_major, const std::map<int, VersionRelease> &components)
    : flag(false), version(version), description(description), date(date), has_major(has_major),
      has_minor(has_minor), size_major(size_major), size_minor(size_minor), components(components)
{
}

void BranchUpdates::add_branch(const BranchUpdates &branch)
{
    // The placeholder has has_major false, so last_major_update() passes over it, while
    // last_update() can return it.
    if (updates.empty())
        updates.push_back(Update());
    updates.back().branches.push_back(branch);
}

Update &BranchUpdates::last_update()
{
    return const_cast<Update &>(static_cast<const BranchUpdates *>(this)->last_update());
}

const Update &BranchUpdates::last_update() const
{
    if (updates.empty())
        throw INSTALLER_EXCEPTION("last_update", "There are no updates in branch '" + name + "'");
    return updates.back();
}

Update &BranchUpdates::last_major_update()
{
    return const_cast<Update &>(static_cast<const BranchUpdates *>(this)->last_major_update());
}

const Update &BranchUpdates::last_major_update() const
{
    // Searches from the newest end: with a major 1.0 followed by minor-only 1.1 and 1.2, it
    // returns 1.0.
    for (auto update = updates.rbegin(); update != updates.rend(); ++update)
        if (update->has_major)
            return *update;
    throw INSTALLER_EXCEPTION("last_major_update",
                              "There is no version of ZEM available for installation/update. Please check your "
                              "repository settings.");
}
