/*
 * Loads a four-level XML description into nested maps and answers lookups from them. The
 * constructor does all the filling; the lookups use find and count, so asking for an unknown name
 * never adds an entry.
 */
#include "VtCompatTable.h"


VtCompatTable::VtCompatTable(const XmlOutline &file)
{
    // The outline must hold a root, since first_child uses its argument as an index without a
    // check.
    const XmlOutline::Index none = XmlOutline::none;
    for (auto distributive = file.first_child(file.root()); distributive != none;
         distributive = file.next_sibling(distributive)) {
        if (!file.is(distributive, "distributive"))
            continue;
        // A repeated name adds to the entry already there, and a missing one is filed under "".
        // The entry exists even if no branches follow, so has_distributive is then true.
        auto &versions = table[file.attribute(distributive, "name").value_or("")];
        for (auto branches = file.first_child(distributive); branches != none; branches = file.next_sibling(branches)) {
            if (!file.is(branches, "branches"))
                continue;
            auto &branch_map = versions[file.attribute(branches, "version").value_or("")];
            for (auto branch = file.first_child(branches); branch != none; branch = file.next_sibling(branch)) {
                if (!file.is(branch, "branch"))
                    continue;
                std::string branch_name = file.attribute(branch, "name").value_or("");
                for (auto vt = file.first_child(branch); vt != none; vt = file.next_sibling(vt)) {
                    if (!file.is(vt, "vt"))
                        continue;
                    // The branch gets its entry with its first vt that has text. The text is kept
                    // with its blanks, so " kvm" is not found as "kvm".
                    if (auto text = file.text(vt))
                        branch_map[branch_name].insert(*text);
                }
            }
        }
    }
}

std::string VtCompatTable::find_version(const std::string &distributive, const std::string &branch,
                                        const std::string &vt) const
{
    auto versions = table.find(distributive);
    if (versions == table.end())
        return std::string();
    // The map is walked in string order, so "10" is tried before "9" and wins when both list vt.
    for (const auto &version : versions->second) {
        auto found = version.second.find(branch);
        if (found != version.second.end() && found->second.count(vt))
            return version.first;
    }
    return std::string();
}

bool VtCompatTable::has_distributive(const std::string &distributive) const
{
    return table.count(distributive) != 0;
}
