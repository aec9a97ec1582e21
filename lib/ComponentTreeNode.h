#ifndef ZEM_COMPONENT_TREE_NODE_H
#define ZEM_COMPONENT_TREE_NODE_H

#include <vector>

class Component;

// One node of the component hierarchy the screens show: the root holds no
// component. The components are borrowed from a distributive's component map.
struct ComponentTreeNode
{
    Component *component = nullptr;
    // In the order of insertion.
    std::vector<ComponentTreeNode> children;
};

#endif
