#ifndef ZEM_TEST_PLUGIN_HARNESS_H
#define ZEM_TEST_PLUGIN_HARNESS_H

#include "rpm.h"

#include <memory>
#include <string>
#include <vector>

// The built plug-in, loaded once per test process as the setup program loads
// it, with its log lines collected instead of printed.
class PluginHarness
{
public:
    static PluginHarness &instance();

    rpm_op *op() const { return table; }
    // An exported symbol of the plug-in, or null.
    void *symbol(const char *name) const;
    const std::vector<std::string> &log() const { return lines; }
    void clear_log() { lines.clear(); }
    // Whether some log line equals text.
    bool logged(const std::string &text) const;
    // Leaves the plug-in's log at its built-in fallback (standard output).
    void detach_log();
    void attach_log();

private:
    PluginHarness();
    static void collect(void *arg, const char *text);

    void *library = nullptr;
    rpm_op *table = nullptr;
    LOG_FUNCTION_PTR *log_fp = nullptr;
    void **log_arg = nullptr;
    std::vector<std::string> lines;
};

struct HandlerDeleter
{
    void operator()(rpm_handler *h) const;
};
using HandlerPtr = std::unique_ptr<rpm_handler, HandlerDeleter>;
HandlerPtr new_handler();

// What the setup program does after a failed operation: gives descriptor 2
// back, reads what was captured and closes the capture.
std::string take_capture(rpm_handler *h);

// Points descriptor 2 at a file of the test's own for the test's lifetime and
// tells whether it still refers there.
class StderrProbe
{
public:
    StderrProbe();
    ~StderrProbe();
    StderrProbe(const StderrProbe &) = delete;
    StderrProbe &operator=(const StderrProbe &) = delete;

    // Descriptor 2 is the probe file, a write to it lands there and the
    // process has as many open descriptors as when the probe began.
    bool intact() const;
    // Whether descriptor 2 is one of the plug-in's unlinked capture files.
    static bool captured();

private:
    static int open_descriptors();
    std::string path;
    int saved = -1;
    int descriptors = 0;
};

// One call of the progress callback.
struct ProgressCall
{
    int type;
    int inprogress;
    std::string name; // "(null)" for a null name
    std::string summary;
    unsigned long amount;
    unsigned long total;
};

class ProgressRecorder
{
public:
    ProgressRecorder();
    CProgressData *data() { return &progress; }
    const std::vector<ProgressCall> &calls() const { return recorded; }
    // The calls with inprogress 0, in order.
    std::vector<ProgressCall> starts() const;
    // Whether every call got the record's two progress objects back.
    bool objects_handed_back() const { return objects_intact; }

private:
    static void record(void *total, void *package, int type, int inprogress, const char *name,
                       const char *summary, unsigned long amount, unsigned long total_amount);
    CProgressData progress;
    int package_marker = 0;
    bool objects_intact = true;
    std::vector<ProgressCall> recorded;
};

#endif
