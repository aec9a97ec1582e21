#ifndef ZEM_SELF_RESTART_H
#define ZEM_SELF_RESTART_H

#include <string>

class MachineLock;

// Replaces the process with the program of that name found in an absolute
// entry of PATH, with the same argument vector. Standard output is flushed
// first so no framed record is lost. When nothing could be started, throws
// InstallerException whose message says why: the name is in no absolute
// entry, or the error of the exec.
// The started program learns that it is the restart (see
// started_by_self_update) and goes on with the run's lock, so that no other
// run gets in between.
[[noreturn]] void restart_program(const char *name, char *const argv[], MachineLock &lock);

// Whether this process is the restart after a self-update. The mark is taken
// out of the environment at the first call, so that nothing the run starts
// inherits it.
bool started_by_self_update();
// What the program before the restart handed over of its lock, for
// MachineLock; empty when this process is no restart.
std::string handed_over_lock();

#endif
