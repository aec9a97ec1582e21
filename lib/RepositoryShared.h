#ifndef ZEM_REPOSITORY_SHARED_H
#define ZEM_REPOSITORY_SHARED_H

// What the three files of Repository share: the readers of the
// descriptions, of what is installed and the writer of the cache.

#include <string>

#include "Component.h"
#include "Repository.h"
#include "XmlHolders.h"
#include "XmlOutline.h"

namespace repository_shared {

using Index = XmlOutline::Index;

void log_line(const std::string &text, int level);

// The distributive id of the nearest enclosing distributive element; 0 when
// it has none.
int enclosing_distributive_id(xmlDoc *doc, xmlNode *node);
// The same in an outline; named by an operation, an id that is no plain
// number in range is refused.
int enclosing_distributive_id(const char *operation, const XmlOutline &file, Index node);

// The scripts a removal runs, which a record of the cache keeps beside its
// content.
bool is_removal_script(const std::string &type);
// What a record of the cache knows of a component it lists: all of it when
// it lists packages for it and every removal script it names is at hand in
// the cache; nothing otherwise, and nothing of a component it does not list.
bool record_covers(const Component &listed);

// A libxml2 tree of one description file for one reader: parsed and checked
// when made, freed with the parser cleaned up when the reader is done, on
// every path.
struct ParsedFile {
    XmlParserCleanup cleanup;
    XmlDocHolder doc;
    xmlNode *root = nullptr;

    ParsedFile(Repository &repository, const std::string &path, const char *root_name)
    {
        repository.load_xml_file(path, root_name, doc, root);
    }
    xmlDoc *get() const { return doc.get(); }
};

}

#endif
