#ifndef ZEM_TEXT_CONFIG_H
#define ZEM_TEXT_CONFIG_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Config.h"

// The settings store kept in an XML file per directory
// (<dir>/<product>.xml), with the command-line parser and the settings dump.
class TextConfig : public Config
{
public:
    // The system settings directory.
    static const char default_settings_dir[];

    // default_dir is used by an operation without a directory while no
    // settings file has been loaded yet.
    explicit TextConfig(const std::string &default_dir = default_settings_dir);

    bool load(const char *dir) override { return load_text_config(dir); }
    void save(const char *dir) override { save_text_config(dir); }
    bool remove_settings(const char *dir) override;
    std::string get_cached_repo_dir() override;
    bool has_cached_repo() override;

    // Whether a setting is written to and taken from a settings file.
    virtual bool is_persistent(const std::string &name, const std::string &value) const;

    // A null dir means the directory of the file loaded last.
    std::string get_config_file(const char *dir) const;
    // False when the file does not exist. A value from the file replaces a
    // built-in default but never one taken from a file loaded before.
    bool load_text_config(const char *dir);
    // Replaces the file atomically, mode 0600; creates the directory.
    void save_text_config(const char *dir);

    // A value the run takes for itself (the cached repository, the files
    // beside the program): saving writes the value the setting had before,
    // unless the setting was changed again since.
    void set_run_value(const std::string &name, const std::string &value) override;
    // What a save writes, in order: the user's own values in place of those
    // the run took for itself, as the persistence rules keep them.
    std::vector<std::pair<std::string, std::string>> values_to_save();

    // One line per persistent setting, passwords masked.
    std::string print_config() const;

    // Applies options and name=value settings; false after help or a bad
    // argument, once the usage text has been printed.
    bool parse_command_line_args(int argc, const char *const argv[], const char *usage);

private:
    // uninstall_cached: --uninstall found a cache, which it reads unless a
    // repository is named with -r.
    void apply_argument(const std::string &arg, int argc, const char *const argv[], int &position,
                        bool cached_available, bool &use_cached, bool &uninstall_cached);

    std::string config_dir;
    std::string default_dir;
    std::set<std::string> names_from_files;
    struct RunValue {
        bool had_own;
        std::string own;
        std::string run;
    };
    std::map<std::string, RunValue> run_values;
};

#endif
