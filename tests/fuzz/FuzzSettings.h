#ifndef ZEM_FUZZ_SETTINGS_H
#define ZEM_FUZZ_SETTINGS_H

#include <map>
#include <string>

#include <libxml/xmlerror.h>

#include "FuzzInput.h"
#include "TextConfig.h"

using OpenTextConfig = TextConfig;

// What a save writes of a store, as the store itself chooses it. Which values
// those are (the user's own over those a run took for itself, no repository
// values of the run) the settings unit tests check against their own
// expectations; the harnesses check only that whatever is written reads back
// unchanged, which they can tell without the store's help.
inline std::map<std::string, std::string> saved_values(OpenTextConfig &config)
{
    std::map<std::string, std::string> kept;
    for (const auto &setting : config.values_to_save())
        kept.insert(setting);
    return kept;
}

// Saves into dir and loads it into a fresh store, which must hold exactly
// what the save wrote.
inline void check_reload(OpenTextConfig &config, const std::string &dir)
{
    config.save_text_config(dir.c_str());
    OpenTextConfig reloaded(dir);
    reloaded.set_product(config.get_product().c_str());
    FUZZ_CHECK(reloaded.load_text_config(dir.c_str()), "the saved settings file is not there");
    std::map<std::string, std::string> before = saved_values(config);
    for (const auto &setting : before) {
        std::string value = reloaded.get_value(setting.first.c_str(), false);
        FUZZ_CHECK(value == setting.second,
                   "the setting '" + setting.first + "' = '" + setting.second + "' reloads as '" + value + "'");
    }
    FUZZ_CHECK(saved_values(reloaded).size() == before.size(), "the reloaded settings hold more than the saved ones");
}

inline void ignore_xml_error(void *, const char *, ...) {}

inline void silence_xml_errors()
{
    xmlSetGenericErrorFunc(nullptr, ignore_xml_error);
}

#endif
