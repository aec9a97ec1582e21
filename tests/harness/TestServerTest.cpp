/*
 * Starts the test servers (HTTP, HTTPS, proxy and FTP) on a small directory and talks to them with
 * libcurl, as a client would. Each fetch uses a new curl handle, so no login or connection carries
 * over from one request to the next. HTTP refusals show in the response status, while TLS and FTP
 * failures show in the curl result code. Where an access log is compared, the order of the fetches
 * matters, since the log is matched entry by entry.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <curl/curl.h>
#include <memory>
#include <stdexcept>
#include <string>

#include "TempDir.h"
#include "TestServer.h"

namespace {

// What one transfer gave. A 401 or 404 still leaves code at CURLE_OK, because the transfer itself
// worked, so tests look at status for those; status stays 0 when no response arrived.
struct Fetch
{
    CURLcode code;
    long status;
    std::string body;
};

// Lets unique_ptr free the handle with curl's own function on each way out of fetch.
struct CurlCleanup
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};

// Curl may deliver a body in several pieces, so each is appended. Returning any number other than
// the bytes received would make curl abort the transfer.
size_t collect(char *data, size_t size, size_t count, void *body)
{
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

// options: name/value pairs of string options set before the transfer.
Fetch fetch(const std::string &url, const std::vector<std::pair<CURLoption, std::string>> &options = {})
{
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    Fetch result{CURLE_OK, 0, ""};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "");
    for (const auto &option : options)
        curl_easy_setopt(curl.get(), option.first, option.second.c_str());
    result.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

// Each test gets its own directory with one known file, dir/a.rpm, whose content the fetches
// compare.
class TestServerTest : public ::testing::Test
{
protected:
    void SetUp() override { repo.write("dir/a.rpm", "package bytes\n"); }
    std::string root() const { return repo.path(); }
    TempDir repo;
};

TEST_F(TestServerTest, HttpServesWithBasicAuthenticationAndLogs)
{
    // The status option forces 500 for a path that has no file; without it that path would give
    // 404, as none.rpm does below.
    TestServer server("http", {"--root", root(), "--auth", "zem:s3cret", "--status", "/dir/gone.rpm=500"});
    EXPECT_EQ(server.url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
    EXPECT_TRUE(server.ca_file().empty());

    EXPECT_EQ(fetch(server.url("/dir/a.rpm")).status, 401);
    Fetch ok = fetch(server.url("/dir/a.rpm"), {{CURLOPT_USERPWD, "zem:s3cret"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "package bytes\n");
    EXPECT_EQ(fetch(server.url("/dir/gone.rpm"), {{CURLOPT_USERPWD, "zem:s3cret"}}).status, 500);
    EXPECT_EQ(fetch(server.url("/dir/none.rpm"), {{CURLOPT_USERPWD, "zem:s3cret"}}).status, 404);
    // The log also keeps the refused request, with "-" in place of the user.
    EXPECT_EQ(server.access_log(), (std::vector<std::string>{"GET /dir/a.rpm 401 -", "GET /dir/a.rpm 200 zem",
                                                             "GET /dir/gone.rpm 500 zem",
                                                             "GET /dir/none.rpm 404 zem"}));
}

TEST_F(TestServerTest, HttpsIsTrustedOnlyWithTheTestCa)
{
    TestServer server("http", {"--root", root(), "--tls"});
    ASSERT_FALSE(server.ca_file().empty());
    EXPECT_EQ(server.url().substr(0, 8), "https://");
    Fetch trusted = fetch(server.url("/dir/a.rpm"), {{CURLOPT_CAINFO, server.ca_file()}});
    EXPECT_EQ(trusted.code, CURLE_OK);
    EXPECT_EQ(trusted.body, "package bytes\n");
    // Curl checks the server's certificate by default, so the same request without the test CA has
    // to fail.
    EXPECT_EQ(fetch(server.url("/dir/a.rpm")).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(TestServerTest, ProxyAsksForItsCredentials)
{
    TestServer server("http", {"--root", root()});
    TestServer proxy("proxy", {"--auth", "puser:ppass"});
    EXPECT_EQ(fetch(server.url("/dir/a.rpm"), {{CURLOPT_PROXY, proxy.url()}}).status, 407);
    Fetch ok = fetch(server.url("/dir/a.rpm"), {{CURLOPT_PROXY, proxy.url()}, {CURLOPT_PROXYUSERPWD, "puser:ppass"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "package bytes\n");
    // Only one entry: the request the proxy answered with 407 did not get through to the server.
    EXPECT_EQ(server.access_log(), (std::vector<std::string>{"GET /dir/a.rpm 200 -"}));
}

TEST_F(TestServerTest, FtpWithUserOnly)
{
    TestServer server("ftp", {"--root", root(), "--user", "zem:s3cret", "--no-anonymous"});
    EXPECT_EQ(fetch(server.url("/dir/a.rpm")).code, CURLE_LOGIN_DENIED);
    Fetch ok = fetch(server.url("/dir/a.rpm"), {{CURLOPT_USERPWD, "zem:s3cret"}});
    EXPECT_EQ(ok.code, CURLE_OK);
    EXPECT_EQ(ok.body, "package bytes\n");
    EXPECT_EQ(fetch(server.url("/dir/none.rpm"), {{CURLOPT_USERPWD, "zem:s3cret"}}).code,
              CURLE_REMOTE_FILE_NOT_FOUND);
}

TEST_F(TestServerTest, DestructorEndsTheServer)
{
    pid_t pid;
    {
        TestServer server("http", {"--root", root()});
        pid = server.pid();
        // Signal 0 sends nothing and only asks whether the process exists, which shows the later
        // check can fail.
        ASSERT_EQ(kill(pid, 0), 0);
    }
    // A process that has ended but has not been waited for still exists to kill, so ESRCH shows
    // that the destructor also reaped it.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(TestServerTest, ServerThatCannotStartThrows)
{
    // A server that exits on a bad option has to surface in the constructor, not as a failed fetch
    // later.
    EXPECT_THROW(TestServer("http", {"--no-such-option"}), std::runtime_error);
}

} // namespace
