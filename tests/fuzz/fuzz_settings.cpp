// The settings loader: any file it accepts saves again and reloads to the
// same values.
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSettings.h"
#include "InstallerException.h"
#include "TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One directory serves the whole process; each input truncates the same file, so no old text
    // is left behind a shorter input.
    static TempDir dir;
    static bool quiet = (silence_xml_errors(), true);
    (void)quiet;
    {
        // The enclosing block closes the stream, so the text is written out before the loader
        // opens the file.
        std::ofstream(dir.path() + "/zem.xml", std::ios::binary | std::ios::trunc) << input_text(data, size);
    }
    OpenTextConfig config(dir.path());
    config.set_product("zem");
    try {
        if (!config.load_text_config(dir.path().c_str()))
            return 0;
    } catch (const InstallerException &) {
        return 0;
    }
    config.print_config();
    try {
        check_reload(config, dir.path() + "/saved");
    } catch (const InstallerException &e) {
        // Refusing an input while loading is fine, but once it has loaded, a refusal to save it is
        // a finding.
        FUZZ_CHECK(false, "settings that loaded do not save: " + e.message);
    }
    return 0;
}
