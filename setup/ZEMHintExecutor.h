#ifndef ZEM_ZEM_HINT_EXECUTOR_H
#define ZEM_ZEM_HINT_EXECUTOR_H

#include <map>
#include <string>

#include "LinuxHintExecutor.h"

class ZEMUIHelper;

// The product's script runner: it keeps every script handed to it and, at
// the end of each group, runs all stored scripts of that type in the
// product's component order.
class ZEMHintExecutor : public LinuxHintExecutor
{
public:
    // The interface is borrowed; only its show_error is called.
    explicit ZEMHintExecutor(ZEMUIHelper *ui);

    bool skip_package_check(Component *component) override;
    void begin_hints(int install_priority, PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                     std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve,
                     UIProgress *total_progress, UIProgress *item_progress, const std::string &type) override;
    void end_hints(int install_priority, PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                   std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve, UIProgress *total_progress,
                   UIProgress *item_progress, const std::string &type) override;
    void process_hint(const std::string &local_file, const std::string &prefix, Component *component,
                      UIProgress *item_progress, const std::string &type) override;
    std::string get_progress_text(const std::string &type, int install_priority) override;

    void run_configuration(const std::string &type, UIProgress *total_progress, UIProgress *item_progress);
    // Throws InstallerException when the script fails.
    void execute_hint(Component *component, const std::string &local_file, UIProgress *item_progress,
                      const std::string &type);

private:
    ZEMUIHelper *ui;
    // Type -> component id -> script; the last one handed over wins.
    std::map<std::string, std::map<int, std::string>> hints_by_type;
    std::map<int, Component *> stored_components;
};

#endif
