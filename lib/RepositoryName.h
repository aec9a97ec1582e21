#ifndef ZEM_REPOSITORY_NAME_H
#define ZEM_REPOSITORY_NAME_H

#include <string>

// Names taken from the repository's descriptions end up in local paths and
// addresses; one that could reach outside its directory is refused here,
// before it is used.

// A file name below a repository directory: not empty, not absolute, no ".."
// component. what names the kind of name in the message.
void check_repository_file_name(const char *what, const std::string &name);
// A version or release text, which becomes one directory name.
void check_repository_version_text(const char *what, const std::string &text);

#endif
