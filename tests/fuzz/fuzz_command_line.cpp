// The command-line parser over arguments cut from the input at NUL bytes;
// what it accepts is saved and must reload to the same settings.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSettings.h"
#include "InstallerException.h"
#include "TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TempDir dir;
    static bool prepared = [] {
        silence_xml_errors();
        std::filesystem::create_directories(dir.path() + "/cache");
        std::ofstream(dir.path() + "/cache/product.xml") << "<product version=\"1.0\"/>\n";
        return true;
    }();
    (void)prepared;
    if (size == 0)
        return 0;

    std::vector<std::string> words = split_input(input_text(data + 1, size - 1), '\0');
    std::vector<const char *> argv{"zem-setup"};
    for (const std::string &word : words)
        argv.push_back(word.c_str());

    OpenTextConfig config(dir.path() + "/settings");
    config.set_product("zem");
    // Half the inputs run with a cached repository to fall back on.
    config.set_value("cached_repo", dir.path() + (data[0] & 1 ? "/cache/" : "/none/"));

    std::ostringstream usage_text;
    std::streambuf *saved = std::cout.rdbuf(usage_text.rdbuf());
    bool accepted = config.parse_command_line_args(static_cast<int>(argv.size()), argv.data(), "usage");
    std::cout.rdbuf(saved);
    config.print_config();
    if (!accepted)
        return 0;
    try {
        check_reload(config, dir.path() + "/saved");
    } catch (const InstallerException &) {
        // Settings that cannot be written as XML text are refused by name.
    }
    return 0;
}
