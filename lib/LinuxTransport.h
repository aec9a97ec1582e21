#ifndef ZEM_LINUX_TRANSPORT_H
#define ZEM_LINUX_TRANSPORT_H

#include <string>

#include "Transport.h"

// Repository files below the download or cached-repository directory,
// fetched over HTTP, HTTPS or FTP when the repository is an address.
class LinuxTransport : public Transport
{
public:
    LinuxTransport() {}
    ~LinuxTransport() override {}

    // Throws for an absolute path or one with a ".." segment: the path comes
    // from the repository and must stay below the local directories.
    std::string get_local_path(const std::string &path) override;
    bool find_file(const std::string &path, const std::string &md5) override;
    void download_file(const std::string &path, UIProgress *progress,
                       std::uint64_t max_size = description_size_limit) override;

protected:
    std::string make_repository_url(const std::string &path);
    // The transfer of a remote repository's file; lives in LinuxTransportCurl.cpp.
    void curl_download_file(const std::string &path, const std::string &local_path, UIProgress *progress,
                            std::uint64_t max_size);

private:
    bool is_remote_repository();
};

#endif
