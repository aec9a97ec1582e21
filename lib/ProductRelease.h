#ifndef ZEM_PRODUCT_RELEASE_H
#define ZEM_PRODUCT_RELEASE_H

#include <map>
#include <string>

#include "VersionRelease.h"

// A named set of distributive versions offered as one release of the product.
class ProductRelease
{
public:
    std::string name;
    std::string description;
    // Distributive id to that distributive's version in the release.
    std::map<int, VersionRelease> versions;
};

#endif
