// The batch record writer: a run of records over any texts is a stream a
// calling program parses back, frame by frame, to the same texts, and that a
// terminal shown it acts on none of.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include "BatchProtocol.h"
#include "FuzzInput.h"
#include "VisibleText.h"
#include "XmlText.h"

namespace {

// What a record must carry, in writing order.
struct Expected {
    std::string root;  // root element of an XML body; empty for a long operation
    std::string text;  // the long operation's text, the uid or the error message
    std::vector<BatchProtocol::UpdateItem> updates;
    bool finish = false;
};

struct Record {
    long msg_id;
    std::string progress;
    std::string type;
    std::string body;
    bool has_body;
};

bool take_line(const std::string &message, size_t &pos, const std::string &prefix, std::string &value)
{
    if (message.compare(pos, prefix.size(), prefix) != 0)
        return false;
    size_t end = message.find('\n', pos);
    if (end == std::string::npos)
        return false;
    value = message.substr(pos + prefix.size(), end - pos - prefix.size());
    pos = end + 1;
    return true;
}

std::vector<Record> parse_records(const std::string &stream)
{
    std::vector<Record> records;
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t end = stream.find('\n', pos);
        FUZZ_CHECK(end != std::string::npos && end > pos && stream[pos] != '0', "no frame length");
        for (size_t i = pos; i < end; ++i)
            FUZZ_CHECK(stream[i] >= '0' && stream[i] <= '9', "frame length is not a number");
        FUZZ_CHECK(end - pos < 10, "frame length too long");
        size_t length = std::stoul(stream.substr(pos, end - pos));
        pos = end + 1;
        FUZZ_CHECK(pos + length <= stream.size(), "frame runs past the stream");
        FUZZ_CHECK(stream[pos + length - 1] == '\n', "frame does not end in a line feed");
        std::string message = stream.substr(pos, length - 1);
        pos += length;

        Record record;
        size_t at = 0;
        std::string id;
        FUZZ_CHECK(take_line(message, at, "MsgId: ", id) && !id.empty() && id.size() < 10 &&
                       id.find_first_not_of("0123456789") == std::string::npos,
                   "no message id in: " + message);
        record.msg_id = std::stol(id);
        take_line(message, at, "Progress: ", record.progress);
        FUZZ_CHECK(take_line(message, at, "Type: ", record.type) && !record.type.empty(), "no type in: " + message);
        record.has_body = at < message.size();
        if (record.has_body) {
            FUZZ_CHECK(message[at] == '\n', "no empty line before the body of: " + message);
            record.body = message.substr(at + 1);
        }
        records.push_back(record);
    }
    return records;
}

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

std::string child_text(xmlNode *parent, const char *name)
{
    for (xmlNode *child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST name) == 0) {
            xmlChar *text = xmlNodeGetContent(child);
            std::string value = text ? reinterpret_cast<const char *>(text) : "";
            xmlFree(text);
            return value;
        }
    }
    FUZZ_CHECK(false, std::string("no element ") + name);
    return std::string();
}

void check_body(const Record &record, const Expected &expected)
{
    if (expected.finish) {
        FUZZ_CHECK(record.progress == "finish" || (record.has_body && record.body.find("<status>finish-") != std::string::npos),
                   "not a finishing record: " + record.body);
        return;
    }
    FUZZ_CHECK(record.has_body, "a start record without a body");
    if (expected.root.empty()) {
        FUZZ_CHECK(record.progress == "init" && record.type == "longop", "not a long operation record");
        FUZZ_CHECK(record.body == visible_text(expected.text) + "\n",
                   "the long operation's text changed: " + record.body);
        return;
    }
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(record.body.data(), static_cast<int>(record.body.size()),
                                                       nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                                             XML_PARSE_NOWARNING));
    FUZZ_CHECK(doc, "the body is not XML: " + record.body);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    FUZZ_CHECK(root && xmlStrcmp(root->name, BAD_CAST expected.root.c_str()) == 0,
               "the body has another root than " + expected.root + ": " + record.body);
    FUZZ_CHECK(!root->next, "something follows the root: " + record.body);
    if (expected.root == "error") {
        FUZZ_CHECK(child_text(root, "message") == expected.text, "the error message changed: " + record.body);
    } else if (expected.root == "progress" && !expected.text.empty()) {
        FUZZ_CHECK(child_text(root, "uid") == expected.text, "the uid changed: " + record.body);
    } else if (expected.root == "updates") {
        size_t index = 0;
        for (xmlNode *update = root->children; update; update = update->next) {
            if (update->type != XML_ELEMENT_NODE)
                continue;
            FUZZ_CHECK(xmlStrcmp(update->name, BAD_CAST "update") == 0, "not an update element: " + record.body);
            FUZZ_CHECK(index < expected.updates.size(), "more updates than listed: " + record.body);
            const BatchProtocol::UpdateItem &item = expected.updates[index++];
            FUZZ_CHECK(child_text(update, "uid") == item.version && child_text(update, "version") == item.version &&
                           child_text(update, "desc") == item.description &&
                           child_text(update, "size") == std::to_string(item.size),
                       "an update changed: " + record.body);
        }
        FUZZ_CHECK(index == expected.updates.size(), "fewer updates than listed: " + record.body);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first part is the script of calls, one byte each; the others are
    // the texts the calls take, in order.
    std::vector<std::string> parts = split_input(input_text(data, size), '\0');
    // Texts reach the writer from parsed descriptions and settings, so they
    // are XML text.
    for (size_t i = 1; i < parts.size(); ++i)
        if (!is_xml_text(parts[i]))
            return 0;
    size_t next_text = 1;
    auto text = [&]() { return next_text < parts.size() ? parts[next_text++] : std::string(); };

    std::ostringstream stream;
    BatchProtocol protocol(stream);
    std::vector<Expected> expected;
    auto finish_open = [&]() {
        if (protocol.get_open_operation() != BatchProtocol::none)
            expected.push_back(Expected{"", "", {}, true});
    };
    for (unsigned char call : parts[0]) {
        switch (call % 7) {
        case 0:
            finish_open();
            protocol.finish_operation();
            break;
        case 1: {
            std::string t = text();
            protocol.begin_longop(t);
            expected.push_back(Expected{"", t, {}, false});
            break;
        }
        case 2: {
            std::string t = text();
            finish_open();
            protocol.stage(t, call / 7 % 2);
            if (call / 7 % 2 == 0)
                expected.push_back(Expected{"", t, {}, false});
            break;
        }
        case 3:
            finish_open();
            protocol.begin_download();
            expected.push_back(Expected{"progress", "", {}, false});
            break;
        case 4: {
            std::string t = text();
            finish_open();
            protocol.begin_install(t);
            // An empty uid reads back as an empty element.
            expected.push_back(Expected{"progress", t, {}, false});
            break;
        }
        case 5: {
            std::vector<BatchProtocol::UpdateItem> updates;
            for (int n = call / 7 % 4; n > 0; --n) {
                std::string version = text();
                std::string description = text();
                // Sizes past 32 bits, as history.xml may give them.
                updates.push_back({version, description, (static_cast<std::uint64_t>(call) << 32) + n});
            }
            finish_open();
            protocol.list_updates(updates);
            expected.push_back(Expected{"updates", "", updates, false});
            break;
        }
        case 6: {
            std::string t = text();
            finish_open();
            protocol.report_error(t);
            expected.push_back(Expected{"error", t, {}, false});
            break;
        }
        }
    }

    const std::string &written = stream.str();
    for (size_t i = 0; i < written.size(); ++i) {
        const unsigned char byte = written[i], next = i + 1 < written.size() ? written[i + 1] : 0;
        FUZZ_CHECK(!((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f ||
                     (byte == 0xc2 && next >= 0x80 && next <= 0x9f)),
                   "a control character in: " + written);
    }
    std::vector<Record> records = parse_records(written);
    FUZZ_CHECK(records.size() == expected.size(), "records written and calls made differ in number");
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            FUZZ_CHECK(records[i].msg_id > records[i - 1].msg_id, "message ids do not grow");
        check_body(records[i], expected[i]);
    }
    return 0;
}
