#ifndef ZEM_TRANSPORT_H
#define ZEM_TRANSPORT_H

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
    // Returns only with the file at get_local_path(path); the progress may be null.
    virtual void download_file(const std::string &path, UIProgress *progress) = 0;

    // 32 lower-case hex digits, or "" when the file cannot be read to its end.
    std::string get_file_md5(const char *path);

protected:
    Config *config;
    OSHelper *os_helper;
};

#endif
