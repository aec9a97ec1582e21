#ifndef ZEM_PROGRAM_DIRECTORY_H
#define ZEM_PROGRAM_DIRECTORY_H

#include <string>

class OSHelper;

// The directory of the program as started, with a trailing "/"; empty when
// argv0 holds no "/" (found through PATH), so such a run uses no files
// beside the program. A relative path is taken from the current directory.
std::string program_directory(const char *argv0, OSHelper &os_helper);

// Every "/./" and then every "//" folded to "/"; ".." segments stay.
std::string normalize_program_directory(std::string directory);

#endif
