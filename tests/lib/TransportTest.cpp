#include <gtest/gtest.h>

#include <string>

#include "LinuxTransport.h"
#include "TempDir.h"

namespace {

TEST(TransportMd5, DigestsOfWholeFilesInLowerCaseHex)
{
    struct Case {
        const char *name;
        std::string content;
        const char *md5;
    } cases[] = {
        {"empty (a digest byte below 0x10)", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"80 digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"one byte short of a block", std::string(4095, 'a'), "559110baa849c7608ee70abe1d76273e"},
        {"one block", std::string(4096, 'a'), "21a199c53f422a380e20b162fb6ebe9c"},
        {"one block and a byte", std::string(4097, 'a'), "8cfc1a0bd8cd76599e76e5e721c6e62e"},
        {"binary", std::string("\0\xff\n\r\0", 5), "7b69c43e8fdd577d6874802f0b0d9439"},
        {"one byte short of a large read", std::string(131071, 'a'), "95ab09fd1f3a9f122b358a9592d71cb4"},
        {"one large read", std::string(131072, 'a'), "81615449a98aaaad8dc179b3bec87f38"},
        {"one large read and a byte", std::string(131073, 'a'), "3124e19245cfd2c84a969ccb84b4b2bd"},
        {"several large reads", std::string(400000, 'a'), "88a358443a2a210b7a60caf96a72239b"},
    };
    TempDir dir;
    LinuxTransport transport;
    for (const Case &c : cases) {
        std::string file = dir.write("file", c.content);
        EXPECT_EQ(transport.get_file_md5(file.c_str()), c.md5) << c.name;
    }
}

TEST(TransportMd5, UnreadablePathsGiveTheEmptyText)
{
    TempDir dir;
    LinuxTransport transport;
    EXPECT_EQ(transport.get_file_md5((dir.path() + "/missing").c_str()), "");
    EXPECT_EQ(transport.get_file_md5(dir.path().c_str()), "");
}

} // namespace
