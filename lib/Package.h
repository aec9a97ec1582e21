#ifndef ZEM_PACKAGE_H
#define ZEM_PACKAGE_H

#include <string>

#include "VersionRelease.h"

// A package at one version, as the RPM database matches it.
struct RecordedPackage {
    std::string name;
    VersionRelease version;

    // name-version-release
    std::string label() const { return name + "-" + version.version + "-" + version.release; }
    bool operator==(const RecordedPackage &other) const { return name == other.name && version == other.version; }
};

// A package seen through its file name alone, name-version-release.arch.rpm;
// the file itself is never read.
class Package
{
public:
    Package() : id(0) {}
    Package(int id, const std::string &filename) : id(id), filename(filename) {}

    std::string get_name() const;
    // Throws when the name lacks the separators of an RPM file name.
    VersionRelease get_version() const;

    int id;
    std::string filename;
};

#endif
