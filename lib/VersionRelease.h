#ifndef ZEM_VERSION_RELEASE_H
#define ZEM_VERSION_RELEASE_H

#include <string>

// An RPM-style version and release, possibly marked as lying just above or
// just below that version (a distributive between two updates).
class VersionRelease
{
public:
    enum Modifier { none = 0, bigger = 1, smaller = 2 };

    VersionRelease() : modifier(none) {}

    void clear();
    // Throws when exactly one of version and release is set.
    bool empty() const;
    std::string to_string() const;

    static int compare_version_strings(const char *a, const char *b);

    bool operator<(const VersionRelease &other) const;
    bool operator>(const VersionRelease &other) const;
    bool operator==(const VersionRelease &other) const;
    bool operator!=(const VersionRelease &other) const { return !(*this == other); }

    std::string version;
    std::string release;
    int modifier;

private:
    std::string version_release() const { return version + "-" + release; }
};

#endif
