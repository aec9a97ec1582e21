/*
 * Loads the built plug-in into the test process and gives tests its operation table, its log as a
 * list of lines, and checks on descriptor 2. The first use of instance() does the loading and
 * hooks the log; new_handler, the handler deleter and take_capture go through that same table. A
 * handler's capture swaps descriptor 2 away from the probe file, so StderrProbe::intact() holds
 * only once that swap is undone. ProgressRecorder works apart from this and keeps the calls made
 * through its callback.
 */
#include "PluginHarness.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

PluginHarness &PluginHarness::instance()
{
    static PluginHarness harness;
    return harness;
}

PluginHarness::PluginHarness()
{
    glob_t found;
    if (glob(ZEM_BINARY_DIR "/lib/librpmhinge-*.so", 0, nullptr, &found) != 0)
        throw std::runtime_error("no plug-in built in " ZEM_BINARY_DIR "/lib");
    std::string path = found.gl_pathv[0];
    globfree(&found);
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a test;
    // RTLD_LOCAL keeps the plug-in's symbols out of the process's global lookup, so they are
    // reached through dlsym.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    auto get = reinterpret_cast<get_rpm_op_func>(dlsym(library, "get_rpm_op"));
    log_fp = static_cast<LOG_FUNCTION_PTR *>(dlsym(library, "_log_fp"));
    log_arg = static_cast<void **>(dlsym(library, "_log_arg"));
    if (!get || !log_fp || !log_arg)
        throw std::runtime_error("plug-in symbols missing in " + path);
    table = get();
    attach_log();
}

void *PluginHarness::symbol(const char *name) const
{
    return dlsym(library, name);
}

void PluginHarness::collect(void *arg, const char *text)
{
    static_cast<PluginHarness *>(arg)->lines.push_back(text);
}

void PluginHarness::attach_log()
{
    *log_fp = collect;
    *log_arg = this;
}

void PluginHarness::detach_log()
{
    *log_fp = nullptr;
    *log_arg = nullptr;
}

bool PluginHarness::logged(const std::string &text) const
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

void HandlerDeleter::operator()(rpm_handler *h) const
{
    PluginHarness::instance().op()->rpm_free_handler(h);
}

HandlerPtr new_handler()
{
    return HandlerPtr(PluginHarness::instance().op()->rpm_new_handler());
}

std::string take_capture(rpm_handler *h)
{
    std::string text;
    if (!h->outFp)
        return text;
    // The swap comes first: it puts the earlier standard error back at 2 and the capture file
    // behind outFp, which is what the read and the fclose below then work on.
    PluginHarness::instance().op()->swapfd(2, fileno(h->outFp));
    fseek(h->outFp, 0, SEEK_SET);
    char buffer[4095];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, h->outFp)) > 0)
        text.append(buffer, n);
    fclose(h->outFp);
    h->outFp = nullptr;
    return text;
}

StderrProbe::StderrProbe()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zem-stderr-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    path = name.data();
    fflush(stderr);
    saved = dup(2);
    dup2(fd, 2);
    close(fd);
    // Counted last, with the spare fd closed and saved still open, the state intact() expects to
    // find again.
    descriptors = open_descriptors();
}

StderrProbe::~StderrProbe()
{
    dup2(saved, 2);
    close(saved);
    unlink(path.c_str());
}

int StderrProbe::open_descriptors()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        // The count includes the dot entries and the directory's own descriptor; both counts that
        // intact() compares carry the same surplus.
        while (readdir(dir))
            count++;
        closedir(dir);
    }
    return count;
}

bool StderrProbe::intact() const
{
    struct stat now, file;
    if (fstat(2, &now) != 0 || stat(path.c_str(), &file) != 0)
        return false;
    if (now.st_dev != file.st_dev || now.st_ino != file.st_ino)
        return false;
    const char marker[] = "probe\n";
    // The size is read afresh because each passing call leaves six more bytes: a second call sees
    // 6 and expects 12.
    off_t before = file.st_size;
    if (write(2, marker, sizeof marker - 1) != static_cast<ssize_t>(sizeof marker - 1))
        return false;
    if (stat(path.c_str(), &file) != 0 || file.st_size != before + off_t(sizeof marker - 1))
        return false;
    return open_descriptors() == descriptors;
}

bool StderrProbe::captured()
{
    char target[4096];
    ssize_t n = readlink("/proc/self/fd/2", target, sizeof target - 1);
    if (n < 0)
        return false;
    std::string link(target, n);
    const std::string prefix = "/tmp/redhat_rpm_helper.", suffix = " (deleted)";
    // Linux appends the suffix to the link of an unlinked file, so a capture file that still has
    // its name does not match.
    return link.compare(0, prefix.size(), prefix) == 0 && link.size() > suffix.size() &&
           link.compare(link.size() - suffix.size(), suffix.size(), suffix) == 0;
}

ProgressRecorder::ProgressRecorder()
{
    progress.f = record;
    // The recorder's own address comes back as the callback's first argument; the marker serves
    // only by its address, not its value.
    progress.progress_total = this;
    progress.progress_package = &package_marker;
}

void ProgressRecorder::record(void *total, void *package, int type, int inprogress, const char *name,
                              const char *summary, unsigned long amount, unsigned long total_amount)
{
    auto *self = static_cast<ProgressRecorder *>(total);
    // No exception may cross librpm's C frames.
    if (package != &self->package_marker)
        self->objects_intact = false;
    self->recorded.push_back({type, inprogress, name ? name : "(null)", summary ? summary : "(null)",
                              amount, total_amount});
}

std::vector<ProgressCall> ProgressRecorder::starts() const
{
    std::vector<ProgressCall> result;
    std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(result),
                 [](const ProgressCall &call) { return call.inprogress == 0; });
    return result;
}
