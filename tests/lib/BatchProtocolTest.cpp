/*
 * Checks the stream of records that a calling program reads from BatchProtocol, byte by byte and
 * through an XML parser. Each record is framed by a line with its length, so the frame splitter
 * comes first and the other checks work on the messages it returns. At most one operation is open
 * at a time: starting another, or listing updates, first writes the end record of the open one,
 * which the tests count on when they pick records by position. Other tests cover text that could
 * break the XML or disturb a terminal, and the flush after each call.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BatchProtocol.h"
#include "XmlHolders.h"

#include <libxml/parser.h>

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
        // Refusing a leading zero also rules out a length of 0, so the length - 1 used below
        // cannot wrap around.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') {
            ADD_FAILURE() << "bad length line '" << digits << "' at " << pos;
            break;
        }
        std::string::size_type length = std::stoul(digits);
        pos = end + 1;
        // The length counts the line feed that closes the frame but not the length line. The
        // record in long_op_end has 39 bytes and is therefore announced as 40.
        if (pos + length > bytes.size() || bytes[pos + length - 1] != '\n') {
            ADD_FAILURE() << "frame of " << length << " bytes does not end in a line feed at " << pos;
            break;
        }
        // The closing line feed belongs to the frame, so the stored message goes without it, while
        // pos moves past it to the next length line.
        messages.push_back(bytes.substr(pos, length - 1));
        pos += length;
    }
    return messages;
}

// The expected messages of one run, without length line or closing line feed. Their numbers rise
// but may skip: the error that follows record 6 is number 10.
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
                            "<error>\n  <code>10201</code>\n  <message>bad &amp; &lt;thing&gt;\nline</message>\n</error>\n\n";

// Drives a whole run through the protocol and compares the exact bytes, lengths included.
// Comparing the parsed frames as well proves that the splitter, which the other tests rely on,
// agrees with the literal lengths.
TEST(BatchProtocol, ARunOpensAndClosesOperationsInNumberOrder)
{
    std::ostringstream out;
    BatchProtocol protocol(out);
    // A stage with 0 as its second argument opens a long operation and carries its text.
    protocol.stage("Initializing repository (http://r/)", 0);
    EXPECT_EQ(protocol.get_open_operation(), BatchProtocol::longop);
    // Nothing has closed the long operation yet, so this call writes two records, its end and the
    // start of the download.
    protocol.begin_download();
    protocol.begin_install("6.0-300");
    // A stage with 1 writes no text of its own, but it does end the open installation.
    protocol.stage("Installing updates", 1);
    EXPECT_EQ(protocol.get_open_operation(), BatchProtocol::none);
    // With nothing open, neither this stage nor the finish after it adds a record.
    protocol.stage("Installing components", 1);
    protocol.finish_operation();
    protocol.report_error("bad & <thing>\nline");

    EXPECT_EQ(out.str(), std::string("75\n") + long_op_start + "\n" + "40\n" + long_op_end + "\n" + "111\n" +
                             download_start + "\n" + "117\n" + download_end + "\n" + "129\n" + install_start +
                             "\n" + "113\n" + install_end + "\n" + "113\n" + error_record + "\n");
    std::vector<std::string> expected = {long_op_start, long_op_end,  download_start, download_end,
                                         install_start, install_end, error_record};
    EXPECT_EQ(parse_frames(out.str()), expected);
    EXPECT_EQ(protocol.get_open_operation(), BatchProtocol::none);
}

TEST(BatchProtocol, ListsUpdatesWithTheirTextsEscaped)
{
    std::ostringstream out;
    BatchProtocol protocol(out);
    // The second size does not fit in 32 bits and has to come out undamaged.
    protocol.list_updates({{"6.0-300", "fixes & <more>", 1024}, {"< 6.1-1", "", 5000000000}});
    protocol.begin_longop("");
    // An empty list still gives a record, with an updates element that holds nothing. As a long
    // operation is open, its end record comes first, as number 3.
    protocol.list_updates({});
    protocol.begin_install("");

    std::vector<std::string> expected = {
        "MsgId: 1\nType: list\n\n<updates>\n"
        "  <update>\n    <uid>6.0-300</uid>\n    <version>6.0-300</version>\n"
        "    <name>Brannock Zemlane update 6.0-300</name>\n    <desc>fixes &amp; &lt;more&gt;</desc>\n"
        "    <size>1024</size>\n    <category>zem</category>\n  </update>\n"
        "  <update>\n    <uid>&lt; 6.1-1</uid>\n    <version>&lt; 6.1-1</version>\n"
        "    <name>Brannock Zemlane update &lt; 6.1-1</name>\n    <desc></desc>\n"
        "    <size>5000000000</size>\n    <category>zem</category>\n  </update>\n"
        "</updates>\n\n",
        "MsgId: 2\nProgress: init\nType: longop\n\n\n",
        "MsgId: 3\nProgress: finish\nType: longop\n",
        "MsgId: 4\nType: list\n\n<updates>\n</updates>\n\n",
        "MsgId: 6\nType: init-download\n\n"
        "<progress>\n  <type>install</type>\n  <status>init-update</status>\n  <uid></uid>\n</progress>\n",
    };
    EXPECT_EQ(parse_frames(out.str()), expected);
    // The first message has 472 bytes after escaping, plus the closing line feed. A length taken
    // before escaping would be too small and would throw the reader off for all that follows.
    EXPECT_EQ(out.str().substr(0, 4), "473\n");
    EXPECT_EQ(BatchProtocol::frame_length(long_op_end), 40);
}

// The body of a record as an XML document, null when a reader refuses it.
XmlDocHolder parse_body(const std::string &message)
{
    // The header ends at the first blank line. A record without one, such as the end of a long
    // operation, has no body to parse.
    const std::string::size_type body = message.find("\n\n");
    if (body == std::string::npos)
        return XmlDocHolder();
    const std::string text = message.substr(body + 2);
    return XmlDocHolder(xmlReadMemory(text.data(), static_cast<int>(text.size()), "record.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Every element below node: its name, and its text when it holds text alone
// ("<elements>" when it has elements of its own).
void collect_elements(xmlNode *node, std::vector<std::pair<std::string, std::string>> &found)
{
    // Goes through the siblings and, after each element, into its children, so the result is in
    // document order. Names alone and their sequence then reveal an extra element.
    for (; node; node = node->next) {
        // The indentation between elements appears as text nodes, which are passed over.
        if (node->type != XML_ELEMENT_NODE)
            continue;
        bool nested = false;
        for (xmlNode *child = node->children; child; child = child->next)
            nested = nested || child->type == XML_ELEMENT_NODE;
        // The content of an element includes the text of everything below it, so for nested
        // elements a fixed marker is stored instead. The call returns allocated memory, which the
        // holder frees.
        XmlCharHolder text(xmlNodeGetContent(node));
        found.emplace_back(reinterpret_cast<const char *>(node->name),
                           nested ? "<elements>" : reinterpret_cast<const char *>(text.get()));
        collect_elements(node->children, found);
    }
}

TEST(BatchProtocol, EveryBodyParsesBackAndTextsCannotAddElements)
{
    // The text goes in unescaped, and read_back is what an XML reader must get from it. The two
    // are the same unless the text holds something XML cannot carry: then each offending byte is
    // replaced by itself, so a character cut off after two bytes reads back as two replacements.
    struct Case {
        const char *name;
        std::string text;
        std::string read_back;
    } cases[] = {
        {"markup", "</desc><injected/>", "</desc><injected/>"},
        {"entity", "&amp; &lt; ]]> \"'", "&amp; &lt; ]]> \"'"},
        {"line breaks", "a\nb\r\nc\td", "a\nb\r\nc\td"},
        {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA6", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA6"},
        {"control character", std::string("a\x01" "b\0" "c", 5), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
        {"not UTF-8", "\xFF\xC3(\xED\xA0\x80\xEF\xBF\xBE",
         "\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated at the end", "ok\xE2\x82", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"DEL and C1 controls", "a\x7F" "b\xC2\x9B" "2J\xC2\x85", "a\x7F" "b\xC2\x9B" "2J\xC2\x85"},
    };
    for (const Case &c : cases) {
        std::ostringstream out;
        BatchProtocol protocol(out);
        protocol.begin_install(c.text);
        protocol.list_updates({{c.text, c.text, 1}});
        protocol.report_error(c.text);
        // Three calls make four messages, because the list first closes the open installation.
        // That end record is at index 1 and is left out of the comparison further down.
        const std::vector<std::string> messages = parse_frames(out.str());
        ASSERT_EQ(messages.size(), 4u) << c.name;
        // A terminal that shows the records acts on none of their bytes.
        for (std::size_t i = 0; i < out.str().size(); ++i) {
            // At the last byte, next reads the terminating null of the string, which std::string
            // allows.
            const unsigned char byte = out.str()[i], next = out.str()[i + 1];
            // A raw carriage return counts as a control here. It has to be written as a character
            // reference in any case, since an XML parser turns a raw "\r\n" into "\n" and the line
            // break case would not read back unchanged.
            const bool c0 = byte < 0x20 && byte != '\n' && byte != '\t';
            // In UTF-8 these controls are the byte C2 followed by 80 to 9F. Looking at the pair
            // avoids a false alarm on characters that merely contain such a byte, like the E2 82
            // AC in the UTF-8 case.
            const bool c1 = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
            EXPECT_FALSE(c0 || byte == 0x7F || c1) << c.name << ": byte " << i;
        }
        // The elements in document order for the start of the installation, the list and the
        // error. Markup that got through from the text would show up as an additional entry.
        const std::vector<std::pair<std::string, std::string>> expected[] = {
            {{"progress", "<elements>"}, {"type", "install"}, {"status", "init-update"}, {"uid", c.read_back}},
            {{"updates", "<elements>"}, {"update", "<elements>"}, {"uid", c.read_back}, {"version", c.read_back},
             {"name", "Brannock Zemlane update " + c.read_back}, {"desc", c.read_back}, {"size", "1"},
             {"category", "zem"}},
            {{"error", "<elements>"}, {"code", "10201"}, {"message", c.read_back}},
        };
        const std::string *records[] = {&messages[0], &messages[2], &messages[3]};
        for (int i = 0; i < 3; i++) {
            XmlDocHolder doc = parse_body(*records[i]);
            // Stops here if the body does not parse, because the root element below needs a
            // document.
            ASSERT_TRUE(doc) << c.name << ": " << *records[i];
            std::vector<std::pair<std::string, std::string>> found;
            collect_elements(xmlDocGetRootElement(doc.get()), found);
            EXPECT_EQ(found, expected[i]) << c.name;
        }
    }
}

// Records the stream's content at every flush.
class FlushLog : public std::stringbuf
{
public:
    std::vector<std::string> flushed;

protected:
    // Flushing the stream ends up here. The copy holds everything written so far, not only the new
    // part, and 0 reports success so that the stream stays usable.
    int sync() override
    {
        flushed.push_back(str());
        return 0;
    }
};

TEST(BatchProtocol, StageTextShowsControlCharactersAsText)
{
    std::ostringstream out;
    BatchProtocol protocol(out);
    // The body of a stage is plain text, not XML, so there is no character reference to fall back
    // on. The control character becomes the visible text \x9b and the carriage return \x0d.
    protocol.stage("Initializing 'Server\xC2\x9B" "2J\r'", 0);
    const std::vector<std::string> expected = {
        "MsgId: 1\nProgress: init\nType: longop\n\nInitializing 'Server\\x9b2J\\x0d'\n"};
    EXPECT_EQ(parse_frames(out.str()), expected);
}

TEST(BatchProtocol, EveryRecordIsFlushedAsItIsWritten)
{
    FlushLog buffer;
    std::ostream out(&buffer);
    BatchProtocol protocol(out);
    protocol.stage("one", 0);
    // The last flush matching the whole buffer means nothing written is still waiting, so a reader
    // at the other end of a pipe sees the record at once.
    EXPECT_EQ(buffer.flushed.back(), buffer.str());
    protocol.begin_download();
    EXPECT_EQ(buffer.flushed.back(), buffer.str());
    // The start of the long operation, its end, and the start of the download.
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
    // The capture ends after the protocol is destroyed, so this also shows that the destructor
    // adds no record when no operation is open. The length is 84 bytes of message plus the closing
    // line feed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "85\nMsgId: 1\nType: error\n\n<error>\n  <code>10201</code>\n  <message>x</message>\n</error>\n\n\n");
}

} // namespace
