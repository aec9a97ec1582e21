#ifndef ZEM_UNFINISHED_RUN_H
#define ZEM_UNFINISHED_RUN_H

#include <string>
#include <vector>

// A mark beside the repository cache, written before a run changes the
// machine and removed once the cache is brought up to date with it. A run
// that stops in between (killed, power lost) leaves it for the next run,
// which reports it and refreshes the cache.
class UnfinishedRun
{
public:
    // cache_dir: the setting "cached_repo"; empty keeps no mark.
    explicit UnfinishedRun(const std::string &cache_dir);

    // What the run is about to configure; throws when that cannot be
    // recorded, so nothing changes without a mark.
    void record(const std::string &log_file, const std::vector<std::string> &components) const;
    // The record an earlier run left; false when there is none.
    bool read(std::string &log_file, std::vector<std::string> &components) const;
    void clear() const;

    const std::string &path() const { return mark; }

private:
    std::string mark;
};

#endif
