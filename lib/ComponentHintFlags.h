#ifndef ZEM_COMPONENT_HINT_FLAGS_H
#define ZEM_COMPONENT_HINT_FLAGS_H

// What the script runner may ask about a component of the transaction.
struct ComponentHintFlags {
    bool has_installed_versions = false;
    bool selected = false;
    bool marked_for_removal = false;
};

#endif
