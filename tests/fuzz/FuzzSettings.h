#ifndef ZEM_FUZZ_SETTINGS_H
#define ZEM_FUZZ_SETTINGS_H

#include <map>
#include <string>

#include <libxml/xmlerror.h>

#include "FuzzInput.h"
#include "TextConfig.h"

using OpenTextConfig = TextConfig;

// What a settings file keeps of a store.
inline std::map<std::string, std::string> saved_values(OpenTextConfig &config)
{
    std::map<std::string, std::string> kept;
    for (const auto &setting : config.values_to_save())
        kept.insert(setting);
    return kept;
}

// Saves into dir and loads it into a fresh store, which must hold the same.
inline void check_reload(OpenTextConfig &config, const std::string &dir)
{
    config.save_text_config(dir.c_str());
    OpenTextConfig reloaded(dir);
    reloaded.set_product(config.get_product().c_str());
    FUZZ_CHECK(reloaded.load_text_config(dir.c_str()), "the saved settings file is not there");
    std::map<std::string, std::string> before = saved_values(config), after = saved_values(reloaded);
    for (const auto &setting : before)
        FUZZ_CHECK(after.count(setting.first) && after[setting.first] == setting.second,
                   "the setting '" + setting.first + "' = '" + setting.second + "' reloads as '" +
                       after[setting.first] + "'");
    FUZZ_CHECK(after.size() == before.size(), "the reloaded settings hold more than the saved ones");
}

inline void ignore_xml_error(void *, const char *, ...) {}

inline void silence_xml_errors()
{
    xmlSetGenericErrorFunc(nullptr, ignore_xml_error);
}

#endif
