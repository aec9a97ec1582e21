#ifndef ZEM_ZEM_UI_HELPER_H
#define ZEM_ZEM_UI_HELPER_H

#include <functional>
#include <string>
#include <vector>

#include "UIHelper.h"

class PackageHelper;
class UIProgress;
struct utsname;

// The product's rules shared by its batch and full-screen interfaces: which
// virtualization products the machine carries, the defaults they imply
// ("vt", the repository, the preselected components), the closing note, and
// the installations that do not fit the machine.
class ZEMUIHelper : public virtual UIHelper
{
public:
    using UnameFunction = std::function<int(struct utsname *)>;

    ZEMUIHelper();
    // For tests: the kernel-module file is looked for below system_root, and
    // the kernel release comes from uname_function.
    ZEMUIHelper(const std::string &system_root, UnameFunction uname_function);
    ~ZEMUIHelper() override {}

    virtual UIProgress *get_progress_at(int index) = 0;
    virtual void release_progress() = 0;
    bool is_default_component(int component_id) override;
    bool is_always_installed_component(int component_id) override;
    std::string get_final_note(const std::vector<Distributive> *distributives) override;

    // Sets the flags, "vt", "repository_default" and possibly "repository";
    // runs at the end of init, once the package helper works.
    void determin_installed_virtualization_technologies();
    // Sets "vt" when it finds a TORQ release package; leaves the flags alone.
    bool is_torq();
    // Throws the refusal when the repository's collection does not fit the
    // machine.
    void perform_virtualization_check();

    bool calderra_installed;
    bool brannock_server_installed;
    bool orv40_installed;
    bool orv40_up_to_date;
    bool zem45beta_installed;

private:
    PackageHelper *package_helper() const;
    void check_brannock_server();
    void check_calderra_management();
    void choose_default_repository();

    std::string system_root;
    UnameFunction uname_function;
};

#endif
