// The transfer half of LinuxTransport: one file fetched with libcurl's multi
// interface, so that the user interface can be asked for a cancel key while
// the transfer waits for the network.

#include "LinuxTransport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Config.h"
#include "InstallerException.h"
#include "PasswordMask.h"
#include "SafeFile.h"
#include "StopSignals.h"
#include "UIProgress.h"

namespace {

// The destination of one download. The data goes to a new file beside the
// destination, which replaces whatever is at the destination (a planted link
// too, never followed) once the download is complete; otherwise both go, so
// that a failed or cancelled transfer leaves nothing that a later look at the
// directory could take for the file.
class CurlWriteData
{
public:
    // max_size 0: no bound.
    CurlWriteData(const std::string &path, std::uint64_t max_size);
    ~CurlWriteData();
    CurlWriteData(const CurlWriteData &) = delete;
    CurlWriteData &operator=(const CurlWriteData &) = delete;

    // Closes the file and puts it in place; false (with write_error set)
    // when the data did not reach the disk.
    bool finish();

    // libcurl's write function; a short write makes libcurl end the transfer
    // with CURLE_WRITE_ERROR.
    static size_t curl_write_callback(char *data, size_t size, size_t count, void *user) noexcept;

    std::string path;
    std::string partial_path;
    int fd = -1;
    std::uint64_t max_size;
    std::uint64_t received = 0;
    bool too_big = false;
    int write_error = 0;
    bool complete = false;
};

// The partial file of a download lies beside its destination, so that the
// rename is atomic, under a name that marks it as this program's own: ".",
// the file's name (shortened where it is long), this marker and mkostemp's
// six characters.
const char partial_marker[] = ".zem-setup-partial-";

CurlWriteData::CurlWriteData(const std::string &path, std::uint64_t max_size) : path(path), max_size(max_size)
{
    for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string directory = path.substr(0, slash);
        if (mkdir(directory.c_str(), safe_file::directory_mode) != 0 && errno != EEXIST)
            throw INSTALLER_EXCEPTION("CurlWriteData",
                                      "Failed to create directory '" + directory + "':\n" + std::strerror(errno));
    }
    std::string::size_type slash = path.rfind('/');
    std::string::size_type name = slash == std::string::npos ? 0 : slash + 1;
    const std::string directory = safe_file::parent_of(path);
    // What a download of this very file that was killed left behind. One run
    // at a time downloads (the machine lock), so none of it is in progress.
    const std::string partial_prefix =
        safe_file::own_name_prefix(directory, path.substr(name), partial_marker, std::strlen("XXXXXX"));
    safe_file::remove_leftovers(directory, partial_prefix, S_IFREG);
    partial_path = path.substr(0, name) + partial_prefix + "XXXXXX";
    fd = mkostemp(&partial_path[0], O_CLOEXEC);
    if (fd >= 0 && fchmod(fd, 0644) != 0) {
        // The destructor does not run for a constructor that throws.
        int error = errno;
        close(fd);
        unlink(partial_path.c_str());
        fd = -1;
        errno = error;
    }
    if (fd < 0)
        throw INSTALLER_EXCEPTION("CurlWriteData",
                                  "Failed to open for writing file " + path + ":\n" + std::strerror(errno));
}

CurlWriteData::~CurlWriteData()
{
    if (complete)
        return;
    if (fd >= 0) {
        close(fd);
        unlink(partial_path.c_str());
    }
    unlink(path.c_str());
}

bool CurlWriteData::finish()
{
    int closed = close(fd);
    fd = -1;
    if (closed != 0 || rename(partial_path.c_str(), path.c_str()) != 0) {
        write_error = errno;
        unlink(partial_path.c_str());
        return false;
    }
    complete = true;
    return true;
}

struct CurlProgressData
{
    // libcurl's progress function; never asks libcurl to stop.
    static int curl_progress_callback(void *user, curl_off_t total, curl_off_t downloaded, curl_off_t,
                                      curl_off_t) noexcept;

    UIProgress *progress;
    std::string name;
};

size_t CurlWriteData::curl_write_callback(char *data, size_t size, size_t count, void *user) noexcept
{
    CurlWriteData *destination = static_cast<CurlWriteData *>(user);
    size_t bytes = size * count;
    if (destination->max_size != 0 && destination->received + bytes > destination->max_size) {
        destination->too_big = true;
        return 0;
    }
    destination->received += bytes;
    for (size_t done = 0; done < bytes;) {
        ssize_t written = write(destination->fd, data + done, bytes - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            destination->write_error = written < 0 ? errno : EIO;
            return 0;
        }
        done += static_cast<size_t>(written);
    }
    return bytes;
}

std::string amount_text(curl_off_t bytes)
{
    char text[64];
    if (bytes > 1048576)
        std::snprintf(text, sizeof text, "%.1fM", static_cast<double>(bytes) / 1048576);
    else
        std::snprintf(text, sizeof text, "%.1fK ", static_cast<double>(bytes) / 1024);
    return text;
}

int CurlProgressData::curl_progress_callback(void *user, curl_off_t total, curl_off_t downloaded, curl_off_t,
                                             curl_off_t) noexcept
{
    CurlProgressData *data = static_cast<CurlProgressData *>(user);
    std::string name = data->name.size() > 30 ? data->name.substr(0, 30) + "..." : data->name;
    int position = total > 0 ? static_cast<int>(static_cast<double>(downloaded) / static_cast<double>(total) * 100) : 0;
    data->progress->set_progress(position, 100);
    data->progress->set_text(name + " (" + amount_text(downloaded) + " of " + amount_text(total) + ")");
    return 0;
}

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal &) = delete;
    CurlGlobal &operator=(const CurlGlobal &) = delete;
};

struct EasyCleanup
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};

struct MultiCleanup
{
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

// Detaches the easy handle before either handle is released.
struct MultiAttachment
{
    MultiAttachment(CURLM *multi, CURL *easy) : multi(multi), easy(easy) { curl_multi_add_handle(multi, easy); }
    ~MultiAttachment() { curl_multi_remove_handle(multi, easy); }
    MultiAttachment(const MultiAttachment &) = delete;
    MultiAttachment &operator=(const MultiAttachment &) = delete;
    CURLM *multi;
    CURL *easy;
};

// What the error texts of one download may quote.
struct Transfer
{
    Config *config;
    CURL *easy;
    UIProgress *progress;
    const CurlWriteData &destination;
};

std::string too_big_text(const CurlWriteData &destination)
{
    return "file larger than " + std::to_string(destination.max_size) + " bytes";
}

[[noreturn]] void curl_process_error(const Transfer &transfer, CURLcode result)
{
    std::string message;
    switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        message = "could not resolve proxy name " + mask_address_password(transfer.config->get_value("proxy", true));
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        message = "could not resolve hostname for repository " +
                  mask_address_password(transfer.config->get_value("repository", true));
        break;
    case CURLE_COULDNT_CONNECT: {
        long os_error = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &os_error);
        message = std::string("could not connect to repository or proxy (") +
                  std::strerror(static_cast<int>(os_error)) + ")";
        break;
    }
    case CURLE_OPERATION_TIMEDOUT:
        message = "timeout downloading";
        break;
    case CURLE_FILESIZE_EXCEEDED:
        message = too_big_text(transfer.destination);
        break;
    case CURLE_WRITE_ERROR:
        if (transfer.destination.too_big) {
            message = too_big_text(transfer.destination);
            break;
        }
        if (transfer.destination.write_error != 0) {
            message = "could not write file " + transfer.destination.path + " (" +
                      std::strerror(transfer.destination.write_error) + ")";
            break;
        }
        [[fallthrough]];
    default:
        message = std::string("general error (") + curl_easy_strerror(result) + ")";
    }
    throw INSTALLER_EXCEPTION("curl_process_error", message);
}

// One round of work, then the checks that follow every round.
void curl_step(const Transfer &transfer, CURLM *multi, int &running)
{
    CURLMcode step;
    do
        step = curl_multi_perform(multi, &running);
    while (step == CURLM_CALL_MULTI_PERFORM);
    if (step != CURLM_OK)
        throw INSTALLER_EXCEPTION("curl_do_download",
                                  std::string(" general error (") + curl_multi_strerror(step) + ")");
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK &&
            message->data.result != CURLE_ABORTED_BY_CALLBACK)
            curl_process_error(transfer, message->data.result);
}

bool is_http(CURL *easy)
{
    char *scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    return scheme && strncasecmp(scheme, "http", 4) == 0;
}

// A body sent compressed (Content-Encoding) is not the file; libcurl stores
// it as it came, and inflating it would take the bound off its size.
bool is_content_encoded(CURL *easy)
{
    if (!is_http(easy))
        return false;
    struct curl_header *header = nullptr;
    for (size_t index = 0;
         curl_easy_header(easy, "Content-Encoding", index, CURLH_HEADER, -1, &header) == CURLHE_OK; ++index) {
        std::string value = header->value ? header->value : "";
        if (!value.empty() && strcasecmp(value.c_str(), "identity") != 0)
            return true;
        if (index + 1 >= header->amount)
            break;
    }
    return false;
}

void curl_do_download(const Transfer &transfer)
{
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi)
        throw INSTALLER_EXCEPTION("curl_do_download", " general error (out of memory)");
    MultiAttachment attachment(multi.get(), transfer.easy);

    int running = 0;
    curl_step(transfer, multi.get(), running);
    while (running != 0) {
        // Returns at the latest after a second, earlier when a socket is
        // ready or one of libcurl's own timers is due.
        CURLMcode waited = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        // The partial file goes with the destination data as the stop unwinds.
        stop_if_signalled();
        if (waited != CURLM_OK)
            throw INSTALLER_EXCEPTION("curl_do_download",
                                      std::string(" general error (") + curl_multi_strerror(waited) + ")");
        if (transfer.progress)
            transfer.progress->poll();
        curl_step(transfer, multi.get(), running);
    }

    long code = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
    // A redirection is not followed; its body is not the file.
    bool redirected = code >= 300 && code < 400 && is_http(transfer.easy);
    if (code < 400 && !redirected) {
        if (is_content_encoded(transfer.easy))
            throw INSTALLER_EXCEPTION("curl_do_download", "the server sent the file in a content encoding");
        return;
    }

    std::string message;
    switch (code) {
    case 400:
        message = "400 bad request";
        break;
    case 401:
        message = "repository authentication failed (401 unauthorized)";
        break;
    case 403:
        message = "403 forbidden";
        break;
    case 404:
        message = "404 not found";
        break;
    case 407:
        message = "proxy authentication failed (407 proxy authentication required)";
        break;
    default:
        message = "server response: " + std::to_string(code);
    }
    throw INSTALLER_EXCEPTION("curl_do_download", message);
}

// Seconds; the setting is there for tests, which cannot wait a minute.
long stall_timeout(const std::string &setting)
{
    long seconds = std::strtol(setting.c_str(), nullptr, 10);
    return seconds > 0 ? seconds : 60;
}

// A login setting names the user; without one the password setting may
// still hold "user:password" as a whole.
void set_credentials(CURL *easy, const std::string &login, const std::string &password, CURLoption user_option,
                     CURLoption password_option, CURLoption both_option)
{
    if (!login.empty()) {
        curl_easy_setopt(easy, user_option, login.c_str());
        curl_easy_setopt(easy, password_option, password.c_str());
    } else if (!password.empty()) {
        curl_easy_setopt(easy, both_option, password.c_str());
    }
}

}

void LinuxTransport::curl_download_file(const std::string &path, const std::string &local_path, UIProgress *progress,
                                        std::uint64_t max_size)
{
    std::string url = make_repository_url(path);
    CurlGlobal global;
    CurlWriteData destination(local_path, max_size);

    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    // libcurl copies every string option, so the settings' texts may go
    // once they are set.
    std::string login = config->get_value("login", false);
    std::string password = config->get_value("password", false);
    std::string proxy = config->get_value("proxy", false);
    std::string proxy_login = config->get_value("proxy_login", false);
    std::string proxy_password = config->get_value("proxy_password", false);
    long timeout = stall_timeout(config->get_value("transfer_timeout", false));
    CurlProgressData progress_data{progress, std::string()};
    try {
        if (!easy)
            throw INSTALLER_EXCEPTION("curl_download_file", "general error (out of memory)");
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, CurlWriteData::curl_write_callback);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &destination);
        // A server that stops answering ends the transfer instead of holding
        // the run: a connection not made, or next to nothing received (a
        // byte now and then keeps a body going for ever), for so long.
        curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1000L);
        curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, timeout);
        if (max_size != 0)
            curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_size));
        if (progress) {
            std::string::size_type slash = path.rfind('/');
            progress_data.name = slash == std::string::npos ? path : path.substr(slash + 1);
            progress->set_text(progress_data.name);
            curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &progress_data);
            curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, CurlProgressData::curl_progress_callback);
        }
        set_credentials(easy.get(), login, password, CURLOPT_USERNAME, CURLOPT_PASSWORD, CURLOPT_USERPWD);
        if (!proxy.empty())
            curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxy.c_str());
        set_credentials(easy.get(), proxy_login, proxy_password, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD,
                        CURLOPT_PROXYUSERPWD);

        Transfer transfer{config, easy.get(), progress, destination};
        curl_do_download(transfer);
        if (!destination.finish())
            throw INSTALLER_EXCEPTION("curl_download_file", "could not write file " + local_path + " (" +
                                                                std::strerror(destination.write_error) + ")");
    } catch (const InstallerException &e) {
        throw INSTALLER_EXCEPTION("curl_download_file",
                                  "Error while downloading '" + mask_address_password(url) + "':\n" + e.message);
    }
}
