#ifndef ZEM_SERVER_RELEASE_LINE_H
#define ZEM_SERVER_RELEASE_LINE_H

#include <string>

// A release line of the maker's own server products, such as
// "Brannock Cloud Server 6.0.0 (Build 12)", read as the distribution code
// its version stands for: 20, 25, or 0 when the line is not recognised.
struct ServerReleaseLine
{
    explicit ServerReleaseLine(const std::string &line);

    int code;
    unsigned int major;
    unsigned int minor;
    unsigned int patch;
};

#endif
