/*
 * Runs the curl transport against local HTTP, HTTPS, FTP and proxy servers and checks the bytes on
 * disk, the log and the exact failure texts. A test fills repo, starts a TestServer on it and
 * points a TransportUnderTest at the server's address; settings go into its config before
 * download_file is called. Results are read from the local path and from the server's access log,
 * which shows how many requests were really made. Failures pass through failure_of together with
 * the origin they should carry.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include "FailureOf.h"
#include "RecordingProgress.h"
#include "TestServer.h"
#include "TransportUnderTest.h"
#include "Umask.h"
#include "TrustedCA.h"

namespace {

// Origin expected of failures of the transfer itself. Trouble in making the local file carries
// "CurlWriteData" instead.
const char where[] = "curl_download_file at ../lib/LinuxTransportCurl";

// stat follows links, so a dangling link counts as absent, as does a path whose parent is not a
// directory.
bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// A missing file reads as empty, so comparing with a text that is not empty also checks that the
// file is there.
std::string content(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes of every value, so that a text-mode or truncating write shows.
std::string binary_content(std::size_t size)
{
    std::string bytes(size, '\0');
    // 7919 is odd, so the product alone runs through all 256 values and then repeats. The term i /
    // 251 shifts the pattern: byte 0 is 0, but byte 256 is 0 + 1 = 1, so a lost or doubled block
    // of 256 bytes shows too.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    return bytes;
}

// Counts whole-line matches, for logs that may hold other lines besides the one of interest.
int count_of(const std::vector<std::string> &lines, const std::string &line)
{
    int count = 0;
    for (const std::string &l : lines)
        count += l == line;
    return count;
}

class LinuxTransportCurl : public ::testing::Test
{
protected:
    // libcurl reads such variables by itself when no proxy is set. gtest calls this before each
    // test body, so they are gone before a transport exists; they stay unset for the rest of the
    // process.
    void SetUp() override
    {
        // The machine's proxy variables would send the requests elsewhere.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }

    // The tree the servers hand out. gtest builds a new fixture for each test, so files written
    // here do not reach the next one.
    TempDir repo;
};

TEST_F(LinuxTransportCurl, DownloadLandsByteIdenticalAtItsLocalPath)
{
    // The odd 17 bytes make the size no multiple of a usual buffer, so the last write is a partial
    // one.
    std::string bytes = binary_content(3 * 1024 * 1024 + 17);
    repo.write("linux/i386/3/4.0-1/major/p-1-1.i386.rpm", bytes);
    TestServer http("http", {"--root", repo.path()});
    TestServer ftp("ftp", {"--root", repo.path(), "--user", "zem:s3cret", "--no-anonymous"});

    struct Case {
        const char *name;
        std::string repository;
        const char *login;
        const char *password;
    } cases[] = {
        {"http", http.url(""), "", ""},
        {"ftp", ftp.url(""), "zem", "s3cret"},
    };
    for (const Case &c : cases) {
        TransportUnderTest t(c.repository);
        t.config.set_value("login", c.login);
        t.config.set_value("password", c.password);
        // The old copy is longer than the new file, so overwriting it without truncation would
        // leave old bytes at the end.
        t.downloads.write("linux/i386/3/4.0-1/major/p-1-1.i386.rpm", "an older, longer copy of the file " + bytes);
        t.transport.download_file("linux/i386/3/4.0-1/major/p-1-1.i386.rpm", nullptr);
        std::string local = t.local("linux/i386/3/4.0-1/major/p-1-1.i386.rpm");
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(content(local) == bytes) << c.name;
        EXPECT_EQ(t.log.at_level(1), std::vector<std::string>{"Downloading file linux/i386/3/4.0-1/major/p-1-1.i386.rpm to " + local})
            << c.name;
    }
    // The whole log is compared, so the HTTP case made exactly one request. For FTP just the RETR
    // line is counted, since a session consists of several commands.
    EXPECT_EQ(http.access_log(), std::vector<std::string>{"GET /linux/i386/3/4.0-1/major/p-1-1.i386.rpm 200 -"});
    EXPECT_EQ(count_of(ftp.access_log(), "RETR /linux/i386/3/4.0-1/major/p-1-1.i386.rpm 150"), 1);
}

TEST_F(LinuxTransportCurl, DownloadDirectoriesAreNeverWritableByOthersWhateverTheUmask)
{
    repo.write("linux/i386/3/4.0-1/major/p-1-1.i386.rpm", "package");
    TestServer http("http", {"--root", repo.path()});
    TransportUnderTest t(http.url(""));
    // With no mask in force, a directory requested with 0777 would really get it; 0755 must
    // therefore come from the transport.
    Umask open_to_all(0);
    t.transport.download_file("linux/i386/3/4.0-1/major/p-1-1.i386.rpm", nullptr);
    for (const char *dir : {"linux", "linux/i386", "linux/i386/3", "linux/i386/3/4.0-1/major"})
        EXPECT_EQ(permissions_of(t.local(dir)), 0755u) << dir;
}

TEST_F(LinuxTransportCurl, ServerAnswersGiveTheirTextsAndLeaveNoFile)
{
    // Both files exist in the repository, so their failures below come from the server's answer
    // and not from a missing file.
    repo.write("repo/d/found.rpm", "x");
    repo.write("repo/d/encoded.rpm", "x");
    TestServer http("http", {"--root", repo.path(), "--status", "/repo/d/bad.rpm=400", "--status",
                             "/repo/d/forbidden.rpm=403", "--status", "/repo/d/broken.rpm=500", "--status",
                             "/repo/d/moved.rpm=302", "--status", "/repo/d/found.rpm=416", "--gzip",
                             "/repo/d/encoded.rpm"});
    // 400, 403 and 404 have reasons in words; 500, 302 and 416 share the form with the bare
    // number.
    struct Case {
        const char *path;
        const char *reason;
    } cases[] = {
        {"missing.rpm", "404 not found"},
        {"bad.rpm", "400 bad request"},
        {"forbidden.rpm", "403 forbidden"},
        {"broken.rpm", "server response: 500"},
        // Neither a redirection's body nor a refused range is the file.
        {"moved.rpm", "server response: 302"},
        {"found.rpm", "server response: 416"},
        // Stored as it came, a compressed body would pass for the file.
        {"encoded.rpm", "the server sent the file in a content encoding"},
    };
    for (const Case &c : cases) {
        TransportUnderTest t(http.url("/repo"));
        EXPECT_EQ(failure_of([&] { t.transport.download_file(std::string("d/") + c.path, nullptr); }, where),
                  "Error while downloading '" + http.url("/repo/d/") + c.path + "':\n" + c.reason);
        // An error page kept under the package's name could later be taken for the package.
        EXPECT_FALSE(exists(t.local(std::string("d/") + c.path))) << c.path;
    }
}

TEST_F(LinuxTransportCurl, UnreachableOrRefusingServersGiveTheirTexts)
{
    repo.write("a.rpm", "x");
    TestServer protected_http("http", {"--root", repo.path(), "--auth", "zem:s3cret"});
    TestServer proxy("proxy", {"--auth", "puser:ppass"});
    TestServer ftp("ftp", {"--root", repo.path()});
    int closed_port;
    {
        TestServer gone("http", {"--root", repo.path()});
        // The port is noted while the server holds it. The block then ends the server, so
        // connecting there is refused at once instead of timing out.
        closed_port = gone.port();
    }
    std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);

    // With the wrong proxy password the repository would refuse as well, since no login is set for
    // it. The reason is still 407, because the proxy answers before the request gets any further.
    struct Case {
        const char *name;
        std::string repository;
        std::string proxy;
        const char *proxy_password;
        std::string reason;
    } cases[] = {
        {"no credentials", protected_http.url(""), "", "", "repository authentication failed (401 unauthorized)"},
        {"wrong proxy password", protected_http.url(""), proxy.url(""), "puser:wrong",
         "proxy authentication failed (407 proxy authentication required)"},
        {"closed port", closed, "", "", "could not connect to repository or proxy (Connection refused)"},
        {"closed proxy port", protected_http.url(""), closed, "", "could not connect to repository or proxy (Connection refused)"},
        {"missing ftp file", ftp.url(""), "", "", "general error (Remote file not found)"},
    };
    for (const Case &c : cases) {
        TransportUnderTest t(c.repository);
        t.config.set_value("proxy", c.proxy);
        t.config.set_value("proxy_password", c.proxy_password);
        // The std::string makes this a comparison of text, not of pointers. b.rpm is not in the
        // repository, while the other cases ask for a file that exists and fail for another
        // reason.
        std::string path = c.name == std::string("missing ftp file") ? "b.rpm" : "a.rpm";
        EXPECT_EQ(failure_of([&] { t.transport.download_file(path, nullptr); }, where),
                  "Error while downloading '" + c.repository + "/" + path + "':\n" + c.reason)
            << c.name;
        EXPECT_FALSE(exists(t.local(path))) << c.name;
    }
}

TEST_F(LinuxTransportCurl, CredentialsReachTheServerAndNoLogOrMessage)
{
    repo.write("a.rpm", "x");
    TestServer http("http", {"--root", repo.path(), "--auth", "zem:s3cret"});
    TestServer proxy("proxy", {"--auth", "puser:pp4ss"});
    // Kept without the scheme, so that it can follow credentials in an address and also appear in
    // the request line a proxy sees.
    std::string host = "127.0.0.1:" + std::to_string(http.port());

    // With an empty login, a password of the form user:password supplies both parts: "zem:s3cret"
    // is logged as user zem. A proxy is sent the full address in the request line, the server just
    // the path, hence the two different lines for one download.
    struct Case {
        const char *name;
        std::string repository;
        const char *login;
        const char *password;
        const char *proxy_login;
        const char *proxy_password;
        std::string server_line; // empty: no proxy in between
        // Empty where the case sets no proxy; the proxy's log must then stay as long as it was.
        std::string proxy_line;
    } cases[] = {
        {"login and password", http.url(""), "zem", "s3cret", "", "", "GET /a.rpm 200 zem", ""},
        {"user:password without login", http.url(""), "", "zem:s3cret", "", "", "GET /a.rpm 200 zem", ""},
        {"in the address", "http://zem:s3cret@" + host, "", "", "", "", "GET /a.rpm 200 zem", ""},
        {"proxy login and password", http.url(""), "zem", "s3cret", "puser", "pp4ss", "GET /a.rpm 200 zem",
         "GET http://" + host + "/a.rpm 200 puser"},
        {"proxy user:password without login", http.url(""), "zem", "s3cret", "", "puser:pp4ss",
         "GET /a.rpm 200 zem", "GET http://" + host + "/a.rpm 200 puser"},
    };
    for (const Case &c : cases) {
        // Both servers serve all the cases, so their logs keep growing. Exactly one new line per
        // download means the credentials went out with the first request; a refused try followed
        // by a second one would add two.
        std::size_t server_before = http.access_log().size(), proxy_before = proxy.access_log().size();
        TransportUnderTest t(c.repository);
        t.config.set_value("login", c.login);
        t.config.set_value("password", c.password);
        t.config.set_value("proxy_login", c.proxy_login);
        t.config.set_value("proxy_password", c.proxy_password);
        if (!c.proxy_line.empty())
            t.config.set_value("proxy", proxy.url(""));
        t.transport.download_file("a.rpm", nullptr);
        EXPECT_EQ(content(t.local("a.rpm")), "x") << c.name;
        EXPECT_EQ(http.access_log().back(), c.server_line) << c.name;
        EXPECT_EQ(http.access_log().size(), server_before + 1) << c.name;
        if (!c.proxy_line.empty()) {
            EXPECT_EQ(proxy.access_log().back(), c.proxy_line) << c.name;
        }
        EXPECT_EQ(proxy.access_log().size(), proxy_before + (c.proxy_line.empty() ? 0 : 1)) << c.name;
        // Both passwords are looked for in each case, whichever of them it uses.
        EXPECT_FALSE(t.logged("s3cret") || t.logged("pp4ss")) << c.name;
    }

    // A refused password in the address is masked in the message.
    TransportUnderTest t("http://zem:wr0ng@" + host);
    // The five characters of the password become eight asterisks, so the mask does not show its
    // length.
    EXPECT_EQ(failure_of([&] { t.transport.download_file("a.rpm", nullptr); }, where),
              "Error while downloading 'http://zem:********@" + host + "/a.rpm':\n"
              "repository authentication failed (401 unauthorized)");
    EXPECT_FALSE(t.logged("wr0ng"));
}

TEST_F(LinuxTransportCurl, HttpsTrustsOnlyTheCertificateAuthoritiesOfTheMachine)
{
    repo.write("a.rpm", "secure bytes");
    TestServer https("http", {"--root", repo.path(), "--tls"});
    {
        // Has to run before the authority is trusted below, since the same server is then expected
        // to pass.
        TransportUnderTest t(https.url(""));
        EXPECT_EQ(failure_of([&] { t.transport.download_file("a.rpm", nullptr); }, where),
                  "Error while downloading '" + https.url("") +
                      "/a.rpm':\ngeneral error (SSL peer certificate or SSH remote key was not OK)");
        EXPECT_FALSE(exists(t.local("a.rpm")));
    }

    TrustedCA trusted(https.ca_file());
    // Where the authority cannot be installed, the reason is shown and the test stops here as
    // skipped; the refusal above has been checked by then.
    if (!trusted.unavailable().empty())
        GTEST_SKIP() << trusted.unavailable();
    TransportUnderTest t(https.url(""));
    t.transport.download_file("a.rpm", nullptr);
    EXPECT_EQ(content(t.local("a.rpm")), "secure bytes");
}

TEST_F(LinuxTransportCurl, ProgressShowsNameAmountsAndPosition)
{
    // Amounts up to and including 1048576 bytes are shown in K, larger ones in M: 512 / 1024 gives
    // 0.5K, one byte past the mebibyte gives 1.0M, and 10 bytes round to 0.0K. A name of 30
    // characters (26 + 4) is shown whole; one of 31 is cut to its first 30 and gets "...". The
    // directory is left out.
    struct Case {
        std::string name;
        std::size_t size;
        const char *shown;
    } cases[] = {
        {"short.rpm", 512, "short.rpm (0.5K  of 0.5K )"},
        {"exactly-one-mebibyte.rpm", 1048576, "exactly-one-mebibyte.rpm (1024.0K  of 1024.0K )"},
        {"one-byte-over.rpm", 1048577, "one-byte-over.rpm (1.0M of 1.0M)"},
        {std::string(26, 'n') + ".rpm", 10, "nnnnnnnnnnnnnnnnnnnnnnnnnn.rpm (0.0K  of 0.0K )"},
        {std::string(27, 'n') + ".rpm", 10, "nnnnnnnnnnnnnnnnnnnnnnnnnnn.rp... (0.0K  of 0.0K )"},
    };
    for (const Case &c : cases)
        repo.write("dir/" + c.name, std::string(c.size, 'z'));
    TestServer http("http", {"--root", repo.path()});
    for (const Case &c : cases) {
        TransportUnderTest t(http.url(""));
        RecordingProgress progress;
        t.transport.download_file("dir/" + c.name, &progress);
        // Stops the test before front() and back() are used on an empty list. At least two texts
        // are needed: the bare name at the start and the amounts at the end.
        ASSERT_GE(progress.texts.size(), 2u) << c.name;
        EXPECT_EQ(progress.texts.front(), c.name);
        EXPECT_EQ(progress.texts.back(), c.shown);
        EXPECT_EQ(progress.positions.back(), std::make_pair(100, 100)) << c.name;
    }
}

TEST_F(LinuxTransportCurl, CancelStopsTheTransferAndLeavesNoFile)
{
    repo.write("big.rpm", std::string(1 << 20, 'b'));
    TestServer http("http", {"--root", repo.path(), "--stall", "/big.rpm"});
    TransportUnderTest t(http.url(""));
    RecordingProgress progress;
    progress.cancel = true;
    // The exception must come out with its own type, not wrapped as a download failure. The single
    // poll shows that the transfer did not go on after the cancellation.
    EXPECT_THROW(t.transport.download_file("d/big.rpm", &progress), UIQuitException);
    EXPECT_EQ(progress.polls, 1);
    EXPECT_FALSE(exists(t.local("d/big.rpm")));
}

// Gives up on a transfer long past the stall time it should end at, so that
// a transfer that never times out fails its test instead of holding it until
// ctest's limit. The transfer polls its progress at least once a second.
class BoundedProgress : public RecordingProgress
{
public:
    // The bound counts from construction, not from the start of a transfer, so downloads that
    // share one object also share its time. The steady clock is not moved by changes of the system
    // time.
    explicit BoundedProgress(std::chrono::seconds bound) : deadline(std::chrono::steady_clock::now() + bound) {}
    void poll() override
    {
        // The base class goes first, so the poll is recorded even when the bound then throws.
        RecordingProgress::poll();
        if (std::chrono::steady_clock::now() > deadline)
            throw InstallerException("BoundedProgress", "the transfer went on past the test's bound");
    }

private:
    std::chrono::steady_clock::time_point deadline;
};

// A server that stops sending, before the answer or halfway through the
// body, or that sends a byte now and then, ends the transfer after the stall
// time instead of holding the run.
TEST_F(LinuxTransportCurl, StalledServerEndsTheTransferNamingTheFile)
{
    repo.write("d/half.rpm", std::string(256 * 1024, 'h'));
    repo.write("d/drip.rpm", std::string(256 * 1024, 'd'));
    TestServer http("http", {"--root", repo.path(), "--stall", "/d/half.rpm", "--mute", "/d/mute.rpm", "--drip",
                             "/d/drip.rpm"});
    // One object for all three files: together they have 30 seconds.
    BoundedProgress progress(std::chrono::seconds(30));
    // These stall in different ways. half.rpm stops within the body; mute.rpm gets no answer, so
    // it need not exist in the repository; drip.rpm keeps sending single bytes, so waiting for
    // complete silence would not end it.
    for (const char *file : {"half.rpm", "mute.rpm", "drip.rpm"}) {
        TransportUnderTest t(http.url(""));
        t.config.set_value("transfer_timeout", "1");
        std::string path = std::string("d/") + file;
        EXPECT_EQ(failure_of([&] { t.transport.download_file(path, &progress); }, where),
                  "Error while downloading '" + http.url("/" + path) + "':\ntimeout downloading");
        EXPECT_FALSE(exists(t.local(path))) << file;
    }
}

// Past its bound a download stops, whether the server announces the size
// or not: a package at the size its content file gives, any other file at
// a generous limit.
TEST_F(LinuxTransportCurl, DownloadStopsPastItsBound)
{
    repo.write("d/a.rpm", std::string(4000, 'a'));
    TestServer http("http", {"--root", repo.path(), "--endless", "/linux/i386/history.xml"});
    TransportUnderTest t(http.url(""));
    // The bound is inclusive: 4000 bytes fail against 3999 and pass against 4000 in the next
    // download.
    EXPECT_EQ(failure_of([&] { t.transport.download_file("d/a.rpm", nullptr, 3999); }, where),
              "Error while downloading '" + http.url("/d/a.rpm") + "':\nfile larger than 3999 bytes");
    EXPECT_FALSE(exists(t.local("d/a.rpm")));
    t.transport.download_file("d/a.rpm", nullptr, 4000);
    EXPECT_EQ(content(t.local("d/a.rpm")), std::string(4000, 'a'));

    // Without a third argument the limit is 64 * 1024 * 1024 = 67108864 bytes. A body without end
    // has no size to announce, so the limit has to be applied to the bytes as they arrive.
    EXPECT_EQ(failure_of([&] { t.transport.download_file("linux/i386/history.xml", nullptr); }, where),
              "Error while downloading '" + http.url("/linux/i386/history.xml") +
                  "':\nfile larger than 67108864 bytes");
    EXPECT_FALSE(exists(t.local("linux/i386/history.xml")));
}

// Whatever lies at the download path, a link above all, is replaced and
// never written through; what the download creates nobody else may change.
TEST_F(LinuxTransportCurl, DownloadReplacesWhatIsAtItsPathWithoutFollowingALink)
{
    repo.write("d/a.rpm", "package\n");
    TestServer http("http", {"--root", repo.path()});
    TempDir elsewhere;
    // absent is not created by the test; a download that wrote through the dangling link would
    // make it appear.
    std::string victim = elsewhere.path() + "/victim", absent = elsewhere.path() + "/absent";
    struct Case {
        const char *name;
        std::string link_target;
    } cases[] = {{"earlier file", ""}, {"link to a file", victim}, {"dangling link", absent}};
    for (const Case &c : cases) {
        TransportUnderTest t(http.url(""));
        // Written anew for each case, so the check after the download starts from a known text.
        elsewhere.write("victim", "victim\n");
        std::string local = t.local("d/a.rpm");
        if (c.link_target.empty()) {
            t.downloads.write("d/a.rpm", "an earlier, longer file\n");
        } else {
            // symlink does not create parents, so the directory d has to be there first.
            mkdir(t.local("d").c_str(), 0755);
            ASSERT_EQ(symlink(c.link_target.c_str(), local.c_str()), 0) << c.name;
        }
        // Cleared around the download alone, so that the modes checked below are those the
        // transport asked for.
        mode_t saved = umask(0);
        t.transport.download_file("d/a.rpm", nullptr);
        umask(saved);
        struct stat status;
        // lstat looks at the entry itself. With stat, a surviving link to victim would pass for a
        // regular file.
        ASSERT_EQ(lstat(local.c_str(), &status), 0) << c.name;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << c.name;
        EXPECT_EQ(status.st_mode & 0777, 0644u) << c.name;
        EXPECT_EQ(content(local), "package\n") << c.name;
        EXPECT_EQ(content(victim), "victim\n") << c.name;
        EXPECT_FALSE(exists(absent)) << c.name;
        // The listing must hold a.rpm and nothing else, so a temporary file left beside it fails
        // the case.
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(t.local("d")))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"a.rpm"}) << c.name;
    }

    // In the loop d existed before the download. Here nothing does, so the mode of d is the one
    // the transport gave it.
    TransportUnderTest fresh(http.url(""));
    mode_t saved = umask(0);
    fresh.transport.download_file("d/a.rpm", nullptr);
    umask(saved);
    struct stat status;
    ASSERT_EQ(stat(fresh.local("d").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
}

// The process may write files of at most this size while it lives.
class FileSizeLimit
{
public:
    // Past the limit the kernel sends SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG instead, so the handler is set before the limit is lowered.
    explicit FileSizeLimit(rlim_t bytes) : previous_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        struct rlimit limit = previous;
        // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit is lifted while the signal is still ignored, so there
        // is no moment in which a write could end the process.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }

private:
    struct rlimit previous;
    void (*previous_handler)(int);
};

TEST_F(LinuxTransportCurl, FailedWriteFailsTheDownloadAndLeavesNoFile)
{
    // Eight times the limit of 64 KiB set below, so the write fails in the middle of the body,
    // with part of the file already received.
    repo.write("d/a.rpm", std::string(512 * 1024, 'w'));
    TestServer http("http", {"--root", repo.path()});
    TransportUnderTest t(http.url(""));
    std::string local = t.local("d/a.rpm");
    std::string message;
    {
        // The limit holds for the whole process, so the block confines it to the download; the
        // checks and their output run after it is lifted.
        FileSizeLimit limit(64 * 1024);
        message = failure_of([&] { t.transport.download_file("d/a.rpm", nullptr); }, where);
    }
    EXPECT_EQ(message, "Error while downloading '" + http.url("/d/a.rpm") + "':\ncould not write file " + local +
                           " (File too large)");
    EXPECT_FALSE(exists(local));
}

TEST_F(LinuxTransportCurl, LocalFileThatCannotBeMadeGivesItsOwnText)
{
    repo.write("a.rpm", "x");
    TestServer http("http", {"--root", repo.path()});
    TransportUnderTest t(http.url(""));
    // A plain file where the paths below need a directory.
    t.downloads.write("file", "not a directory");
    // The parent "file" exists, so the failure comes from opening the file in it. For
    // file/sub/a.rpm the directory sub has to be made first, and that step fails with a text of
    // its own.
    EXPECT_EQ(failure_of([&] { t.transport.download_file("file/a.rpm", nullptr); }, "CurlWriteData"),
              "Failed to open for writing file " + t.local("file/a.rpm") + ":\nNot a directory");
    EXPECT_EQ(failure_of([&] { t.transport.download_file("file/sub/a.rpm", nullptr); }, "CurlWriteData"),
              "Failed to create directory '" + t.local("file/sub") + "':\nNot a directory");
    // No request was sent: the local file is prepared before the server is asked.
    EXPECT_TRUE(http.access_log().empty());
}

// What the package collection does on every run: fetch only what is not
// already there with the right sum.
TEST_F(LinuxTransportCurl, PackagesWithTheRightSumAreFetchedOnce)
{
    repo.write("4.0-1/p-1-1.i386.rpm", "package one\n");
    repo.write("4.0-2/p-1-1.i386.rpm", "package one\n");
    TestServer http("http", {"--root", repo.path()});
    TransportUnderTest t(http.url(""));
    const std::string md5 = "efbc2c4248e62b474b8066293cfd4204";
    // A true result from find_file means the file is in place at path with the right sum, so no
    // download is needed.
    auto provide = [&](const std::string &path) {
        if (!t.transport.find_file(path, md5))
            t.transport.download_file(path, nullptr);
    };

    provide("4.0-1/p-1-1.i386.rpm");
    provide("4.0-1/p-1-1.i386.rpm");
    // Another directory, but the same file name and sum: the copy fetched for 4.0-1 is used again,
    // and the log keeps its single line.
    provide("4.0-2/p-1-1.i386.rpm");
    EXPECT_EQ(http.access_log(), std::vector<std::string>{"GET /4.0-1/p-1-1.i386.rpm 200 -"});
    struct stat first, second;
    ASSERT_EQ(stat(t.local("4.0-1/p-1-1.i386.rpm").c_str(), &first), 0);
    ASSERT_EQ(stat(t.local("4.0-2/p-1-1.i386.rpm").c_str(), &second), 0);
    // Equal inode numbers show that the two paths are hard links to one file, not two copies.
    EXPECT_EQ(first.st_ino, second.st_ino);

    // A stale file (and its stale twin) is replaced from the server.
    t.downloads.write("4.0-3/p-1-1.i386.rpm", "stale\n");
    // Has the same file name in another directory, so it is a candidate for reuse that the sum
    // must rule out.
    t.downloads.write("old/p-1-1.i386.rpm", "stale too\n");
    // Both good copies have to go; otherwise one could supply 4.0-3 and no request would be made.
    std::remove(t.local("4.0-1/p-1-1.i386.rpm").c_str());
    std::remove(t.local("4.0-2/p-1-1.i386.rpm").c_str());
    repo.write("4.0-3/p-1-1.i386.rpm", "package one\n");
    provide("4.0-3/p-1-1.i386.rpm");
    // The last log line proves the new request, and the content below shows that the stale text is
    // gone.
    EXPECT_EQ(http.access_log().back(), "GET /4.0-3/p-1-1.i386.rpm 200 -");
    EXPECT_EQ(content(t.local("4.0-3/p-1-1.i386.rpm")), "package one\n");
}

} // namespace
