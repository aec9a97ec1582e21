#ifndef ZEM_STOP_SIGNALS_H
#define ZEM_STOP_SIGNALS_H

#include <csignal>
#include <functional>
#include <string>

// What ends a run from outside: ^C, a kill, a terminal that goes away.
// While a StopSignals lives, SIGINT, SIGTERM and SIGHUP only note the signal;
// the run goes on to the next point where nothing is left half done (a
// running script ends first, a package transaction with the configuration
// scripts after it, the lock still held) and stops there by throwing
// StopSignalException.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    struct sigaction previous[3];
};

// Holds the stop signals back while it lives. An exec in between hands a
// stop that came meanwhile on to the new program, whose StopSignals take it.
class HeldStopSignals
{
public:
    HeldStopSignals();
    ~HeldStopSignals();
    HeldStopSignals(const HeldStopSignals &) = delete;
    HeldStopSignals &operator=(const HeldStopSignals &) = delete;

private:
    sigset_t previous;
};

// Thrown at the first stopping point after a stop signal; caught by type
// alone, so that no handler of the run's errors takes it for one.
class StopSignalException
{
public:
    explicit StopSignalException(int signal) : signal(signal) {}
    int signal;
};

// While one lives, stop_if_signalled does not throw: a stopped run that
// changed the machine brings its cache to what the machine shows before it
// ends.
class DeferredStop
{
public:
    DeferredStop();
    ~DeferredStop();
    DeferredStop(const DeferredStop &) = delete;
    DeferredStop &operator=(const DeferredStop &) = delete;
};

// The stop signal noted so far, 0 for none.
int stop_signal();
// True when the terminal raised it (^C, a hang-up): the whole foreground
// process group got it, the programs the run started included.
bool stop_signal_from_terminal();
// Throws StopSignalException once a stop signal is noted.
void stop_if_signalled();
// Runs work (a package transaction and the configuration scripts after
// it) as one: a stop noted before it stops before it, one noted once it has
// begun is taken after it, and the scripts it starts meanwhile are neither
// refused nor told of the stop.
void run_unparted(const std::function<void()> &work);
// True while run_unparted runs its work.
bool stop_signal_held();
// In a child about to exec: the stop signals the run notes get their default
// action again, so that one passed on before the exec reaches the program.
void default_stop_signals();
// Adds the stop signals to a set.
void add_stop_signals(sigset_t &set);
// "SIGTERM (signal 15)" and the like.
std::string stop_signal_text(int signal);

#endif
