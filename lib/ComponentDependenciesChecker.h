#ifndef ZEM_COMPONENT_DEPENDENCIES_CHECKER_H
#define ZEM_COMPONENT_DEPENDENCIES_CHECKER_H

#include <string>

// How the component screens keep cross-component requirements satisfied
// while the user changes the choice.
class ComponentDependenciesChecker
{
public:
    // also_clear: the components it changes also lose their available flag.
    virtual void check_cross_requirements(bool also_clear) = 0;
    // name (may be null) receives the dependent that was looked at.
    virtual bool is_component_required(int component_id, std::string *name) = 0;
    virtual ~ComponentDependenciesChecker() {}
};

#endif
