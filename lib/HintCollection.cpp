#include "HintCollection.h"

#include "Component.h"
#include "OSHelper.h"
#include "Transport.h"
#include "UIProgress.h"

HintCollection::HintCollection(HintExecutor *executor, const std::string &action) : executor(executor), action(action)
{
}

void HintCollection::set_component_flags(int component_id, bool has_installed_versions, bool selected,
                                         bool marked_for_removal)
{
    component_flags[component_id] = ComponentHintFlags{has_installed_versions, selected, marked_for_removal};
}

void HintCollection::add_hint(const std::string &type, const std::string &url, Component *component,
                              const std::string &prefix)
{
    hints_by_priority[component->install_priority][type].push_back(HintEntry{url, std::string(), component, prefix});
}

void HintCollection::download_hints(Transport *transport, OSHelper *os_helper, UIProgress *total_progress,
                                    UIProgress *item_progress)
{
    int total = 0;
    for (auto &by_type : hints_by_priority)
        for (auto &hints : by_type.second)
            total += static_cast<int>(hints.second.size());
    if (total == 0)
        return;
    total_progress->set_text("Downloading hints");
    int count = 0;
    for (auto &by_type : hints_by_priority)
        for (auto &hints : by_type.second)
            for (HintEntry &hint : hints.second) {
                transport->download_file(hint.url, item_progress);
                hint.local_file = os_helper->get_absolute_path(transport->get_local_path(hint.url));
                total_progress->set_progress(++count, total);
            }
}

void HintCollection::run_pre_hints(int install_priority, HintExecutor::PackagesByType &packages_by_type,
                                   std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                                   std::vector<PackageItem> &resolve, UIProgress *total_progress,
                                   UIProgress *item_progress)
{
    run_hints("pre" + action, true, install_priority, packages_by_type, install, upgrade, resolve, total_progress,
              item_progress);
}

void HintCollection::run_post_hints(int install_priority, HintExecutor::PackagesByType &packages_by_type,
                                    std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                                    std::vector<PackageItem> &resolve, UIProgress *total_progress,
                                    UIProgress *item_progress)
{
    run_hints("post" + action, false, install_priority, packages_by_type, install, upgrade, resolve, total_progress,
              item_progress);
}

void HintCollection::run_hints(const std::string &type, bool flags_first, int install_priority,
                               HintExecutor::PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                               std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve,
                               UIProgress *total_progress, UIProgress *item_progress)
{
    if (flags_first)
        executor->component_flags = &component_flags;
    executor->begin_hints(install_priority, packages_by_type, install, upgrade, resolve, total_progress,
                          item_progress, type);
    if (!flags_first)
        executor->component_flags = &component_flags;
    auto by_type = hints_by_priority.find(install_priority);
    if (by_type != hints_by_priority.end()) {
        auto hints = by_type->second.find(type);
        if (hints != by_type->second.end()) {
            int total = static_cast<int>(hints->second.size());
            int number = 0;
            for (HintEntry &hint : hints->second) {
                ++number;
                std::string title = executor->get_progress_text(type, install_priority);
                if (!title.empty()) {
                    total_progress->set_text(title + " (" + std::to_string(number) + " of " +
                                             std::to_string(total) + ")");
                    total_progress->set_progress(number, total);
                    item_progress->set_text(hint.component->name);
                }
                executor->process_hint(hint.local_file, hint.prefix, hint.component, item_progress, type);
                total_progress->set_progress(number, total);
            }
        }
    }
    executor->end_hints(install_priority, packages_by_type, install, upgrade, resolve, total_progress,
                        item_progress, type);
}
