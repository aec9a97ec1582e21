#ifndef ZEM_BRANCH_UPDATES_H
#define ZEM_BRANCH_UPDATES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VersionRelease.h"

class BranchUpdates;

// One release step of a distributive on a branch; further branches may fork
// from it.
class Update
{
public:
    Update();
    // Note the order: the minor size comes before the major one.
    Update(const VersionRelease &version, const char *description, bool has_major, bool has_minor, const char *date,
           std::uint64_t size_minor, std::uint64_t size_major, const std::map<int, VersionRelease> &components);

    bool flag;
    VersionRelease version;
    std::string description;
    // Updates of one date are applied together.
    std::string date;
    bool has_major;
    bool has_minor;
    std::uint64_t size_major;
    std::uint64_t size_minor;
    std::vector<BranchUpdates> branches;
    // Component id to that component's version at this update.
    std::map<int, VersionRelease> components;
};

// A named branch with its updates in repository order, later ones last.
class BranchUpdates
{
public:
    BranchUpdates() {}
    BranchUpdates(const BranchUpdates &other) = default;
    BranchUpdates &operator=(const BranchUpdates &other) = default;

    // Hangs a copy of the branch below the last update, below a new empty
    // update when there is none yet.
    void add_branch(const BranchUpdates &branch);
    Update &last_update();
    const Update &last_update() const;
    Update &last_major_update();
    const Update &last_major_update() const;

    std::string name;
    std::vector<Update> updates;
};

#endif
