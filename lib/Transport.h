#ifndef ZEM_TRANSPORT_H
#define ZEM_TRANSPORT_H

#include <cstdint>
#include <string>

class Config;
class OSHelper;
class UIProgress;

// Access to repository files by their repository-relative path.
class Transport
{
public:
    Transport() : config(nullptr), os_helper(nullptr) {}
    virtual ~Transport() {}

    virtual void init(Config *config, OSHelper *os_helper)
    {
        this->config = config;
        this->os_helper = os_helper;
    }
    // Where the file lives or is to be stored locally; never empty.
    virtual std::string get_local_path(const std::string &path) = 0;
    // True when the local file exists with exactly this MD5 sum.
    virtual bool find_file(const std::string &path, const std::string &md5) = 0;
    // Description files and scripts are small: an endless one must not fill
    // the disk.
    static constexpr std::uint64_t description_size_limit = 64 * 1024 * 1024;

    // Returns only with the file at get_local_path(path); the progress may be
    // null. A fetched file may have at most max_size bytes (0: no bound).
    virtual void download_file(const std::string &path, UIProgress *progress,
                               std::uint64_t max_size = description_size_limit) = 0;

    // 32 lower-case hex digits, or "" when the file cannot be read to its end.
    std::string get_file_md5(const char *path);

protected:
    Config *config;
    OSHelper *os_helper;
};

#endif
