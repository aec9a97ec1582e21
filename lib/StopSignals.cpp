/*
 * Turns stop signals into notes that ordinary code looks at: the handler only sets flags, and
 * stop_if_signalled later throws at a point the run chooses. Of the two counters, deferrals keeps
 * that throw back, while holds is only reported through stop_signal_held. The noted signal is not
 * cleared, so later checks throw again unless a DeferredStop lives.
 */
#include "StopSignals.h"

#include <cstring>

#include "Widget.h"

namespace {

// stopping_names and the array previous in StopSignals follow this order and length.
const int stopping[] = {SIGINT, SIGTERM, SIGHUP};
const char *const stopping_names[] = {"SIGINT", "SIGTERM", "SIGHUP"};

volatile sig_atomic_t noted_signal = 0;
volatile sig_atomic_t noted_from_terminal = 0;
int holds = 0;
int deferrals = 0;

struct StopSignalHold
{
    StopSignalHold() { ++holds; }
    ~StopSignalHold() { --holds; }
    StopSignalHold(const StopSignalHold &) = delete;
    StopSignalHold &operator=(const StopSignalHold &) = delete;
};

sigset_t stop_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    add_stop_signals(set);
    return set;
}

void note_stop_signal(int signal, siginfo_t *info, void *)
{
    noted_signal = signal;
    // SI_KERNEL marks a signal the kernel raised, as for ^C; one sent with kill carries another
    // code.
    noted_from_terminal = info && info->si_code == SI_KERNEL;
    input_stop_pending = 1;
}

}

StopSignals::StopSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = note_stop_signal;
    action.sa_flags = SA_SIGINFO;
    // No SA_RESTART: a blocking wait (a key, a child's output) must come
    // back to look at the flag.
    sigemptyset(&action.sa_mask);
    // The other stop signals wait while the handler runs, so the number and the terminal flag come
    // from one signal.
    add_stop_signals(action.sa_mask);
    for (std::size_t i = 0; i < sizeof stopping / sizeof stopping[0]; ++i) {
        sigaction(stopping[i], nullptr, &previous[i]);
        // A run started to ignore one (nohup) goes on ignoring it.
        if (previous[i].sa_handler != SIG_IGN)
            sigaction(stopping[i], &action, nullptr);
    }
    // A stop that the program before a restart held back comes through here.
    const sigset_t stops = stop_signal_set();
    // Only after the handlers are in place: under the default action a pending stop would end the
    // process here.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < sizeof stopping / sizeof stopping[0]; ++i)
        sigaction(stopping[i], &previous[i], nullptr);
}

HeldStopSignals::HeldStopSignals()
{
    const sigset_t stops = stop_signal_set();
    sigprocmask(SIG_BLOCK, &stops, &previous);
}

HeldStopSignals::~HeldStopSignals()
{
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int stop_signal()
{
    return noted_signal;
}

bool stop_signal_from_terminal()
{
    return noted_from_terminal;
}

DeferredStop::DeferredStop()
{
    ++deferrals;
}

DeferredStop::~DeferredStop()
{
    --deferrals;
}

void stop_if_signalled()
{
    // Read once, so the signal tested is the one thrown.
    int signal = noted_signal;
    if (signal && deferrals == 0)
        throw StopSignalException(signal);
}

bool stop_signal_held()
{
    return holds > 0;
}

void run_unparted(const std::function<void()> &work)
{
    stop_if_signalled();
    {
        // If work throws, the hold still ends and the check below is skipped.
        StopSignalHold hold;
        work();
    }
    stop_if_signalled();
}

void default_stop_signals()
{
    // An ignored signal stays ignored, also through the exec.
    for (int signal : stopping) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            std::signal(signal, SIG_DFL);
    }
}

void add_stop_signals(sigset_t &set)
{
    for (int signal : stopping)
        sigaddset(&set, signal);
}

std::string stop_signal_text(int signal)
{
    std::string name = "signal " + std::to_string(signal);
    for (std::size_t i = 0; i < sizeof stopping / sizeof stopping[0]; ++i)
        if (stopping[i] == signal)
            return std::string(stopping_names[i]) + " (" + name + ")";
    return name;
}
