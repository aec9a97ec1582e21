#include "UsageText.h"

// Lists only the options a user needs; the parser accepts more.
const char usage_text[] =
    "USAGE: zem-setup [options]\n"
    "\n"
    "options:\n"
    "  -h | --help                              - display this message\n"
    "  -v | --verbose                           - verbose output\n"
    "  -r | --repository repository-address     - address of the repository\n"
    "                                             if <local> - than it is assumed that files are allready in download folder\n"
    "  -d | --downloaddir dir-path              - local directory where files from the repository will be downloaded\n"
    "  -l | --logdir dir-path\t\t\t\t\t- path to folder where logs will be stored\n"
    "  --nodeps                                 - if not empty, dependency check will be skipped\n"
    "\n"
    "batch mode options:\n"
    "  --install [-c components] [-u updates]   - perform installation/upgrade in batch mode\n"
    "  -c | --components 'list-of-componets'    - coma separated list of component to install\n"
    "  -u | --update version                    - version to install/upgrade to\n"
    "  --list                                   - list available updates and components\n"
    "  --uninstall                              - uninstall whole product\n";
