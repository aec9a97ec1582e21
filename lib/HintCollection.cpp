#include "HintCollection.h"

#include "Component.h"

HintCollection::HintCollection(HintExecutor *executor, const std::string &action) : executor(executor), action(action)
{
}

void HintCollection::set_component_flags(int component_id, bool has_installed_versions, bool selected,
                                         bool marked_for_removal)
{
    component_flags[component_id] = ComponentHintFlags{has_installed_versions, selected, marked_for_removal};
}

void HintCollection::add_hint(const std::string &type, const std::string &url, Component *component,
                              const std::string &prefix)
{
    hints_by_priority[component->install_priority][type].push_back(HintEntry{url, std::string(), component, prefix});
}
