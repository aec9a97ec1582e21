#include "BatchProtocol.h"

#include <cstdio>

#include "VisibleText.h"
#include "XmlText.h"

namespace {

// Text as XML character data: markup characters escaped, and what no XML
// document may hold (C0 control characters, bytes that are not UTF-8)
// replaced by U+FFFD, so a calling program's XML reader accepts every record
// and repository text cannot add elements of its own. Carriage returns, DEL
// and the C1 controls go as character references: read back the same, never
// seen by a terminal that shows the record.
std::string xml_text(const std::string &text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '\r':
            // A reader would turn a bare carriage return into a line feed.
            escaped += "&#13;";
            break;
        default:
            const std::size_t length = xml_char_length(text, i);
            if (length == 0) {
                escaped += "\xEF\xBF\xBD";
                break;
            }
            if (const TextCharacter character = character_at(text, i); character.control) {
                // XML holds DEL and the C1 controls, but a terminal shown the record would act on them.
                char reference[16];
                std::snprintf(reference, sizeof reference, "&#x%X;", character.code);
                escaped += reference;
                i += length;
                continue;
            }
            escaped.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
    }
    return escaped;
}

}

BatchProtocol::BatchProtocol(std::ostream &out) : out(out), next_msg_id(0), open_operation(none) {}

int BatchProtocol::frame_length(const std::string &message)
{
    return static_cast<int>(message.size()) + 1;
}

std::string BatchProtocol::take_header()
{
    return "MsgId: " + std::to_string(next_msg_id++) + "\n";
}

void BatchProtocol::write_record(const std::string &message)
{
    // Flushed so a caller reading a pipe sees each step as it happens.
    out << frame_length(message) << "\n" << message << "\n";
    out.flush();
}

void BatchProtocol::finish_operation()
{
    std::string header = take_header();
    switch (open_operation) {
    case longop:
        write_record(header + "Progress: finish\nType: longop\n");
        break;
    case download:
        write_record(header + "Type: download-progress\n\n"
                              "<progress>\n  <type>download</type>\n  <status>finish-download</status>\n</progress>\n");
        break;
    case install:
        write_record(header + "Type: install-progress\n\n"
                              "<progress>\n  <type>install</type>\n  <status>finish-update</status>\n</progress>\n");
        break;
    case none:
        break;
    }
    open_operation = none;
}

void BatchProtocol::begin_longop(const std::string &text)
{
    write_record(take_header() + "Progress: init\nType: longop\n\n" + visible_text(text) + "\n");
    open_operation = longop;
}

void BatchProtocol::stage(const std::string &text, int level)
{
    finish_operation();
    if (level == 0)
        begin_longop(text);
}

void BatchProtocol::begin_download()
{
    finish_operation();
    write_record(take_header() + "Type: init-download\n\n"
                                 "<progress>\n  <type>download</type>\n  <status>init-download</status>\n</progress>\n");
    open_operation = download;
}

void BatchProtocol::begin_install(const std::string &uid)
{
    finish_operation();
    write_record(take_header() + "Type: init-download\n\n"
                                 "<progress>\n  <type>install</type>\n  <status>init-update</status>\n  <uid>" +
                 xml_text(uid) + "</uid>\n</progress>\n");
    open_operation = install;
}

void BatchProtocol::list_updates(const std::vector<UpdateItem> &updates)
{
    finish_operation();
    std::string body = "<updates>\n";
    for (const UpdateItem &update : updates) {
        const std::string v = xml_text(update.version);
        body += "  <update>\n    <uid>" + v + "</uid>\n    <version>" + v +
                "</version>\n    <name>Brannock Zemlane update " + v + "</name>\n    <desc>" +
                xml_text(update.description) + "</desc>\n    <size>" + std::to_string(update.size) +
                "</size>\n    <category>zem</category>\n  </update>\n";
    }
    write_record(take_header() + "Type: list\n\n" + body + "</updates>\n\n");
}

void BatchProtocol::report_error(const std::string &message)
{
    finish_operation();
    write_record(take_header() + "Type: error\n\n<error>\n  <code>10201</code>\n  <message>" + xml_text(message) +
                 "</message>\n</error>\n\n");
}
