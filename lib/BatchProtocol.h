#ifndef ZEM_BATCH_PROTOCOL_H
#define ZEM_BATCH_PROTOCOL_H

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

// The framed records through which a calling program follows a batch run
// ("kqup2date"): a line with the message length plus one, the message, a
// line feed. Knows which operation a start record left open so the next
// record closes it first. Whether the mode is in use is the caller's test.
// Texts inside the XML bodies are escaped; a stage text is plain text and
// goes out as it is.
class BatchProtocol
{
public:
    enum Operation { none = 0, longop = 1, download = 2, install = 3 };

    // One entry of the update list; version as VersionRelease::to_string.
    struct UpdateItem {
        std::string version;
        std::string description;
        std::uint64_t size;
    };

    explicit BatchProtocol(std::ostream &out = std::cout);

    // Takes a number even when nothing is open, so numbers may skip.
    void finish_operation();
    // Does not close what is open; stage() does.
    void begin_longop(const std::string &text);
    // Closes what is open; only a level 0 stage opens a long operation.
    void stage(const std::string &text, int level);
    void begin_download();
    void begin_install(const std::string &uid);
    void list_updates(const std::vector<UpdateItem> &updates);
    void report_error(const std::string &message);

    static int frame_length(const std::string &message);

    Operation get_open_operation() const { return open_operation; }

private:
    std::string take_header();
    void write_record(const std::string &message);

    std::ostream &out;
    int next_msg_id;
    Operation open_operation;
};

#endif
