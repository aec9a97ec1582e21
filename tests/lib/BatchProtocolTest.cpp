#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BatchProtocol.h"

namespace {

// Splits a stream into its messages by the length lines alone, failing the
// test on a malformed frame.
std::vector<std::string> parse_frames(const std::string &bytes)
{
    std::vector<std::string> messages;
    std::string::size_type pos = 0;
    while (pos < bytes.size()) {
        std::string::size_type end = bytes.find('\n', pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "length line without line feed at " << pos;
            break;
        }
        std::string digits = bytes.substr(pos, end - pos);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') {
            ADD_FAILURE() << "bad length line '" << digits << "' at " << pos;
            break;
        }
        std::string::size_type length = std::stoul(digits);
        pos = end + 1;
        if (pos + length > bytes.size() || bytes[pos + length - 1] != '\n') {
            ADD_FAILURE() << "frame of " << length << " bytes does not end in a line feed at " << pos;
            break;
        }
        messages.push_back(bytes.substr(pos, length - 1));
        pos += length;
    }
    return messages;
}

const char long_op_start[] = "MsgId: 1\nProgress: init\nType: longop\n\nInitializing repository (http://r/)\n";
const char long_op_end[] = "MsgId: 2\nProgress: finish\nType: longop\n";
const char download_start[] = "MsgId: 3\nType: init-download\n\n"
                              "<progress>\n  <type>download</type>\n  <status>init-download</status>\n</progress>\n";
const char download_end[] = "MsgId: 4\nType: download-progress\n\n"
                            "<progress>\n  <type>download</type>\n  <status>finish-download</status>\n</progress>\n";
const char install_start[] = "MsgId: 5\nType: init-download\n\n"
                             "<progress>\n  <type>install</type>\n  <status>init-update</status>\n"
                             "  <uid>6.0-300</uid>\n</progress>\n";
const char install_end[] = "MsgId: 6\nType: install-progress\n\n"
                           "<progress>\n  <type>install</type>\n  <status>finish-update</status>\n</progress>\n";
const char error_record[] = "MsgId: 10\nType: error\n\n"
                            "<error>\n  <code>10201</code>\n  <message>bad & <thing>\nline</message>\n</error>\n\n";

TEST(BatchProtocol, ARunOpensAndClosesOperationsInNumberOrder)
{
    std::ostringstream out;
    BatchProtocol protocol(out);
    protocol.stage("Initializing repository (http://r/)", 0);
    EXPECT_EQ(protocol.get_open_operation(), BatchProtocol::longop);
    protocol.begin_download();
    protocol.begin_install("6.0-300");
    protocol.stage("Installing updates", 1);
    EXPECT_EQ(protocol.get_open_operation(), BatchProtocol::none);
    protocol.stage("Installing components", 1);
    protocol.finish_operation();
    protocol.report_error("bad & <thing>\nline");

    EXPECT_EQ(out.str(), std::string("75\n") + long_op_start + "\n" + "40\n" + long_op_end + "\n" + "111\n" +
                             download_start + "\n" + "117\n" + download_end + "\n" + "129\n" + install_start +
                             "\n" + "113\n" + install_end + "\n" + "103\n" + error_record + "\n");
    std::vector<std::string> expected = {long_op_start, long_op_end,  download_start, download_end,
                                         install_start, install_end, error_record};
    EXPECT_EQ(parse_frames(out.str()), expected);
    EXPECT_EQ(protocol.get_open_operation(), BatchProtocol::none);
}

TEST(BatchProtocol, ListsUpdatesAndCopiesTextsUnchanged)
{
    std::ostringstream out;
    BatchProtocol protocol(out);
    protocol.list_updates({{"6.0-300", "fixes & <more>", 1024}, {"< 6.1-1", "", -5}});
    protocol.begin_longop("");
    protocol.list_updates({});
    protocol.begin_install("");

    std::vector<std::string> expected = {
        "MsgId: 1\nType: list\n\n<updates>\n"
        "  <update>\n    <uid>6.0-300</uid>\n    <version>6.0-300</version>\n"
        "    <name>Brannock Zemlane update 6.0-300</name>\n    <desc>fixes & <more></desc>\n"
        "    <size>1024</size>\n    <category>zem</category>\n  </update>\n"
        "  <update>\n    <uid>< 6.1-1</uid>\n    <version>< 6.1-1</version>\n"
        "    <name>Brannock Zemlane update < 6.1-1</name>\n    <desc></desc>\n"
        "    <size>-5</size>\n    <category>zem</category>\n  </update>\n"
        "</updates>\n\n",
        "MsgId: 2\nProgress: init\nType: longop\n\n\n",
        "MsgId: 3\nProgress: finish\nType: longop\n",
        "MsgId: 4\nType: list\n\n<updates>\n</updates>\n\n",
        "MsgId: 6\nType: init-download\n\n"
        "<progress>\n  <type>install</type>\n  <status>init-update</status>\n  <uid></uid>\n</progress>\n",
    };
    EXPECT_EQ(parse_frames(out.str()), expected);
    EXPECT_EQ(out.str().substr(0, 4), "446\n");
    EXPECT_EQ(BatchProtocol::frame_length(long_op_end), 40);
}

// Records the stream's content at every flush.
class FlushLog : public std::stringbuf
{
public:
    std::vector<std::string> flushed;

protected:
    int sync() override
    {
        flushed.push_back(str());
        return 0;
    }
};

TEST(BatchProtocol, EveryRecordIsFlushedAsItIsWritten)
{
    FlushLog buffer;
    std::ostream out(&buffer);
    BatchProtocol protocol(out);
    protocol.stage("one", 0);
    EXPECT_EQ(buffer.flushed.back(), buffer.str());
    protocol.begin_download();
    EXPECT_EQ(buffer.flushed.back(), buffer.str());
    EXPECT_EQ(parse_frames(buffer.flushed.back()).size(), 3u);
    protocol.report_error("e");
    EXPECT_EQ(buffer.flushed.back(), buffer.str());
}

TEST(BatchProtocol, WritesToStandardOutputByDefault)
{
    testing::internal::CaptureStdout();
    {
        BatchProtocol protocol;
        protocol.report_error("x");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "85\nMsgId: 1\nType: error\n\n<error>\n  <code>10201</code>\n  <message>x</message>\n</error>\n\n\n");
}

} // namespace
