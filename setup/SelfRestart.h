#ifndef ZEM_SELF_RESTART_H
#define ZEM_SELF_RESTART_H

// Replaces the process with the program of that name found in an absolute
// entry of PATH, with the same argument vector. Standard output is flushed
// first so no framed record is lost. Returns -1 only when nothing could be
// started.
int restart_program(const char *name, char *const argv[]);

#endif
