#ifndef ZEM_ZEM_HINT_EXECUTOR_H
#define ZEM_ZEM_HINT_EXECUTOR_H

#include <map>
#include <string>
#include <vector>

#include "LinuxHintExecutor.h"

class UIHelper;

// The product's configuration-script runner. Every script handed over is
// kept for the whole process, one per type and component; at the end of each
// group all kept scripts of that group's type run in the product's component
// order (reversed for an uninstallation). A failing script is reported and
// the next component is still configured, unless the interface ends the run.
class ZEMHintExecutor : public LinuxHintExecutor
{
public:
    // The interface is borrowed; only its show_error is used.
    explicit ZEMHintExecutor(UIHelper *ui);
    ~ZEMHintExecutor() override {}

    bool skip_package_check(Component *component) override;
    void begin_hints(int install_priority, PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                     std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve, UIProgress *total_progress,
                     UIProgress *item_progress, const std::string &type) override;
    void end_hints(int install_priority, PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                   std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve, UIProgress *total_progress,
                   UIProgress *item_progress, const std::string &type) override;
    void process_hint(const std::string &local_file, const std::string &prefix, Component *component,
                      UIProgress *item_progress, const std::string &type) override;
    std::string get_progress_text(const std::string &type, int install_priority) override;
    std::vector<PlannedScript> planned_scripts(const std::string &type) override;
    void run_owed_script(const PlannedScript &script, UIProgress *item_progress) override;

    // Runs the kept scripts of the type.
    void run_configuration(const std::string &type, UIProgress *total_progress, UIProgress *item_progress);
    // Runs one script; throws InstallerException when it fails.
    void execute_hint(Component *component, const std::string &local_file, UIProgress *item_progress,
                      const std::string &type);

private:
    // The argument after --packages the component's script of the type gets.
    static std::string packages_argument(const Component *component, const std::string &type);
    void run_script(const std::string &local_file, const std::string &argument);

    UIHelper *ui;
    std::map<std::string, std::map<int, std::string>> hints_by_type;
    std::map<int, Component *> stored_components;
};

#endif
