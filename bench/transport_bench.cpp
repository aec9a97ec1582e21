// Download and checksum speed of the transport against the command-line
// tools on the same data: a 200 MB file over loopback HTTP against `curl -o`,
// and the MD5 of a 1 GB file against `md5sum`. Every file lives in a
// temporary directory that is removed at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeUIProgress.h"
#include "InstallerException.h"
#include "LinuxHelper.h"
#include "LinuxTransport.h"
#include "RecordingLogger.h"
#include "TempDir.h"
#include "TestServer.h"
#include "TextConfig.h"

namespace {

// Used both inside best_time and for the alternating loops in main, so each printed figure is the
// best of 3 x 3 = 9 runs.
const int rounds = 3;

// Fills a file with pseudo-random data. The seed is fixed, so every run of the benchmark works on
// the same bytes.
void write_file(const std::string &path, std::size_t bytes)
{
    std::mt19937_64 random(20240601);
    // 131,072 words of 8 bytes make a block of 1 MiB.
    std::vector<std::uint64_t> block(1 << 17);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes;) {
        for (std::uint64_t &word : block)
            word = random();
        // Cuts the last block to size: 200,000,000 bytes are 190 whole blocks and 770,560 bytes
        // more.
        std::size_t count = std::min(bytes - written, block.size() * sizeof block[0]);
        out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
    // Brings out an error of the buffered writes, such as a full disk, before anything is timed on
    // a short file.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

// The best of a few rounds, in seconds: the least disturbed run of each.
double best_time(const std::function<void()> &operation)
{
    // Larger than any real run, so the first round replaces it.
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        operation();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Runs one command and throws with its error text when the status is not 0. The list is taken by
// value so the closing null can be added; the strings it points to must live until the call
// returns.
void run_tool(LinuxHelper &os, std::vector<const char *> arguments)
{
    arguments.push_back(nullptr);
    std::string output, error_output;
    if (os.execute_command(arguments.data(), output, error_output) != 0)
        throw std::runtime_error(std::string(arguments[0]) + " failed: " + error_output);
}

// Speeds are in decimal megabytes. The ratio is the tool's time over the transport's, so above 1
// the transport was faster: 200 MB in 0.2 s against 0.25 s prints 1000 and 800 MB/s and a ratio of
// 1.250.
void report(const char *what, double ours, double theirs, const char *tool, double megabytes)
{
    std::printf("%-26s transport %.3f s (%.0f MB/s), %s %.3f s (%.0f MB/s): ratio %.3f\n", what, ours,
                megabytes / ours, tool, theirs, megabytes / theirs, theirs / ours);
}

}

int main()
{
    try {
        // curl obeys these variables, and a proxy between it and the loopback server would spoil
        // the comparison.
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        TempDir scratch;
        RecordingLogger logger;
        TextConfig config;
        LinuxHelper os;

        const std::size_t download_size = 200u * 1000 * 1000;
        write_file(scratch.path() + "/repo/big.rpm", download_size);
        // The server's root is the directory of big.rpm, so the file is found at /big.rpm.
        TestServer http("http", {"--root", scratch.path() + "/repo"});

        config.set_value("repository", http.url(""));
        config.set_value("downloaddir", scratch.path() + "/downloads");
        LinuxTransport transport;
        transport.init(&config, &os);
        FakeUIProgress progress;
        std::string curl_file = scratch.path() + "/curl.rpm";
        std::string url = http.url("/big.rpm");

        // Alternating rounds give both the same state of the machine.
        double ours = 1e30, theirs = 1e30;
        for (int i = 0; i < rounds; ++i) {
            ours = std::min(ours, best_time([&] { transport.download_file("big.rpm", &progress); }));
            theirs = std::min(theirs, best_time([&] { run_tool(os, {"curl", "-s", "-o", curl_file.c_str(), url.c_str()}); }));
        }
        // Times are only worth comparing if both sides fetched the same bytes. Both files are
        // hashed by the same function after the timing.
        if (transport.get_file_md5((scratch.path() + "/downloads/big.rpm").c_str()) !=
            transport.get_file_md5(curl_file.c_str()))
            throw std::runtime_error("the two downloads differ");
        report("download 200 MB over HTTP", ours, theirs, "curl -o", download_size / 1e6);
        // Frees the space of both copies before the larger file is written.
        std::remove(curl_file.c_str());
        std::remove((scratch.path() + "/downloads/big.rpm").c_str());

        const std::size_t checksum_size = 1000u * 1000 * 1000;
        std::string big = scratch.path() + "/checksum.bin";
        write_file(big, checksum_size);
        ours = theirs = 1e30;
        std::string digest;
        // The digest is kept outside the timed call so that its length can be checked once the
        // loop is over.
        for (int i = 0; i < rounds; ++i) {
            ours = std::min(ours, best_time([&] { digest = transport.get_file_md5(big.c_str()); }));
            theirs = std::min(theirs, best_time([&] { run_tool(os, {"md5sum", big.c_str()}); }));
        }
        // An MD5 sum is 16 bytes, 32 hexadecimal digits.
        if (digest.size() != 32)
            throw std::runtime_error("no digest of " + big);
        report("MD5 of 1 GB", ours, theirs, "md5sum", checksum_size / 1e6);
    } catch (const InstallerException &e) {
        // This exception has fields of its own for the place and the message, so it is printed
        // apart from the standard ones.
        std::fprintf(stderr, "%s: %s\n", e.where.c_str(), e.message.c_str());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
