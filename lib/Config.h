#ifndef ZEM_CONFIG_H
#define ZEM_CONFIG_H

#include <map>
#include <set>
#include <string>

// The settings store: every setting of a run as a string under its name.
// Reading and writing the settings file belong to the implementation.
class Config
{
public:
    Config() : verbose_level(0), change_count(0) {}
    virtual ~Config() {}

    // A null directory means the directory of the settings file loaded last.
    virtual bool load(const char *directory) = 0;
    virtual void save(const char *directory) = 0;
    virtual bool remove_settings(const char *directory) = 0;
    virtual std::string get_cached_repo_dir() = 0;
    virtual bool has_cached_repo() = 0;

    // Absent and required: InstallerException "Variable '<name>' is empty".
    std::string get_value(const char *name, bool required) const;
    void set_value(const char *name, const char *value);
    void set_value(const std::string &name, const std::string &value) { set_value(name.c_str(), value.c_str()); }
    // A value the run takes for itself: a store that saves keeps the user's
    // own value in its place.
    virtual void set_run_value(const std::string &name, const std::string &value) { set_value(name, value); }

    // The component names the setting "components" lists: its pieces
    // between commas, without the blanks around them; none when it is empty.
    std::set<std::string> get_component_names() const;
    // Those this run's command line gave ("components_cli"): a name the
    // settings file remembers from an earlier run is no request of this one.
    std::set<std::string> get_given_component_names() const;

    // Grows with every set_value, so that a reader may keep a value until it changes.
    unsigned long get_change_count() const { return change_count; }

    int get_verbose_level() const { return verbose_level; }
    void set_verbose_level(int level) { verbose_level = level; }
    std::string get_product() const { return product; }
    void set_product(const char *word) { product = word; }
    std::string get_download_dir(bool required) const { return get_value("downloaddir", required); }
    // A directory the run writes below ("downloaddir", "cached_repo"). An
    // empty one is refused: the files would land below the root directory.
    // So is a cache directory that is the root, however spelled; a cache
    // directory is given with its final "/".
    std::string get_directory(const char *name) const;
    // Both of them, so that a run refuses them before it writes anything.
    void check_directories() const;
    // The refusal of the setting's empty value.
    static std::string empty_directory_message(const std::string &name);
    // Why the download directory value cannot take the downloads: empty, or
    // a part of it that exists is no directory. Empty when it can.
    static std::string download_directory_problem(const std::string &value);

protected:
    std::map<std::string, std::string> values;
    int verbose_level;
    std::string product;
    unsigned long change_count;
};

#endif
