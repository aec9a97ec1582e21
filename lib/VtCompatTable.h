#ifndef ZEM_VT_COMPAT_TABLE_H
#define ZEM_VT_COMPAT_TABLE_H

#include <map>
#include <set>
#include <string>

#include "XmlOutline.h"

// Which virtualization technologies each version of a distributive supports
// on each branch.
class VtCompatTable
{
public:
    // Distributive name -> version -> branch name -> technologies.
    using Table = std::map<std::string, std::map<std::string, std::map<std::string, std::set<std::string>>>>;

    VtCompatTable() {}
    // Reads the children of the file's root element.
    explicit VtCompatTable(const XmlOutline &file);

    // The least version (in string order) listing vt for the branch; "" when
    // there is none.
    std::string find_version(const std::string &distributive, const std::string &branch,
                             const std::string &vt) const;
    bool has_distributive(const std::string &distributive) const;

    Table table;
};

#endif
