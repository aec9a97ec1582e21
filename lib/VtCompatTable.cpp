#include "VtCompatTable.h"

#include "XmlText.h"

VtCompatTable::VtCompatTable(xmlDoc *doc, xmlNode *root)
{
    for (xmlNode *distributive = root->children; distributive; distributive = distributive->next) {
        if (!is_element(distributive, "distributive"))
            continue;
        auto &versions = table[attribute_text(distributive, "name").value_or("")];
        for (xmlNode *branches = distributive->children; branches; branches = branches->next) {
            if (!is_element(branches, "branches"))
                continue;
            auto &branch_map = versions[attribute_text(branches, "version").value_or("")];
            for (xmlNode *branch = branches->children; branch; branch = branch->next) {
                if (!is_element(branch, "branch"))
                    continue;
                std::string branch_name = attribute_text(branch, "name").value_or("");
                for (xmlNode *vt = branch->children; vt; vt = vt->next) {
                    if (!is_element(vt, "vt"))
                        continue;
                    if (auto text = element_text(doc, vt))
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
