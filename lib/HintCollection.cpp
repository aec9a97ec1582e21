/*
 * Groups the scripts of one transaction by install priority and type, makes sure each has a local
 * file, and feeds them to the executor one group at a time. Scripts and flags are added first,
 * then download_hints fills in the missing local paths, and only then can a pre or post group be
 * handed over, because the executor receives the local path as it stands. A group is opened with
 * begin_hints, filled with process_hint and closed with end_hints. The executor is shared and
 * holds a pointer to this object's flag table, so the object must stay alive and in place while
 * the executor may consult it.
 */
#include "HintCollection.h"

#include <sys/stat.h>

#include "Component.h"
#include "HintExecutor.h"
#include "InstallerException.h"
#include "OSHelper.h"
#include "Transport.h"
#include "UIProgress.h"

HintCollection::HintCollection(HintExecutor *executor, const std::string &action, RunJournal *journal)
    : executor(executor), action(action), journal(journal)
{
}

void HintCollection::set_component_flags(int component_id, bool has_installed_versions, bool selected,
                                         bool marked_for_removal)
{
    component_flags[component_id] = ComponentHintFlags{has_installed_versions, selected, marked_for_removal};
}

void HintCollection::add_hint(const std::string &type, const std::string &url, Component *component,
                              const std::string &prefix, const std::string &local_file)
{
    // The priority is read once, here, so a later change to the component does not move the
    // script. The component must not be null and must outlive this collection. Scripts of one
    // group keep the order in which they were added.
    hints_by_priority[component->install_priority][type].push_back(HintEntry{url, local_file, component, prefix});
}

void HintCollection::download_hints(Transport *transport, OSHelper *os_helper, UIProgress *total_progress,
                                    UIProgress *item_progress)
{
    int total = 0;
    // Cached scripts count too, so groups of 3 and 2 scripts give a total of 5 and the progress
    // ends at 5 of 5.
    for (const auto &priority : hints_by_priority)
        for (const auto &type : priority.second)
            total += static_cast<int>(type.second.size());
    if (total == 0)
        return;

    total_progress->set_text("Downloading hints");
    int done = 0;
    struct stat status;
    for (auto &priority : hints_by_priority)
        for (auto &type : priority.second)
            for (HintEntry &hint : type.second) {
                // A path filled in here makes a second call check the file on disk instead of
                // downloading it again.
                if (hint.local_file.empty()) {
                    transport->download_file(hint.url, item_progress);
                    hint.local_file = os_helper->get_absolute_path(transport->get_local_path(hint.url));
                } else if (stat(hint.local_file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
                    // Found missing only when it is to run, it would stop the
                    // work half way.
                    throw INSTALLER_EXCEPTION("download_hints", "File " + hint.local_file + " is not available");
                }
                total_progress->set_progress(++done, total);
            }
}

void HintCollection::run_pre_hints(int install_priority,
                                   HintExecutor::PackagesByType &packages_by_type,
                                   std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                                   std::vector<PackageItem> &resolve, UIProgress *total_progress,
                                   UIProgress *item_progress)
{
    run_hints("pre" + action, install_priority, packages_by_type, install, upgrade, resolve, total_progress,
              item_progress);
}

void HintCollection::run_post_hints(int install_priority,
                                    HintExecutor::PackagesByType &packages_by_type,
                                    std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                                    std::vector<PackageItem> &resolve, UIProgress *total_progress,
                                    UIProgress *item_progress, PostHalf half)
{
    const std::string type = "post" + action;
    // The default, whole, passes both tests and does everything in one call; hand_over stops
    // before end_hints, and run skips the handing over so that no script is given twice.
    if (half != PostHalf::run)
        hand_over(type, install_priority, packages_by_type, install, upgrade, resolve, total_progress, item_progress);
    if (half == PostHalf::hand_over)
        return;
    // Set again because another collection may have used the executor between the two halves.
    executor->component_flags = &component_flags;
    executor->journal = journal;
    executor->end_hints(install_priority, packages_by_type, install, upgrade, resolve, total_progress, item_progress,
                        type);
}

std::vector<PlannedScript> HintCollection::planned_post_scripts() const
{
    // Meaningful between the hand_over and run halves; the type text must match the one used
    // there.
    return executor->planned_scripts("post" + action);
}

void HintCollection::run_hints(const std::string &type, int install_priority,
                               HintExecutor::PackagesByType &packages_by_type,
                               std::vector<PackageItem> &install, std::vector<PackageItem> &upgrade,
                               std::vector<PackageItem> &resolve, UIProgress *total_progress,
                               UIProgress *item_progress)
{
    hand_over(type, install_priority, packages_by_type, install, upgrade, resolve, total_progress, item_progress);
    executor->end_hints(install_priority, packages_by_type, install, upgrade, resolve, total_progress, item_progress,
                        type);
}

void HintCollection::hand_over(const std::string &type, int install_priority,
                               HintExecutor::PackagesByType &packages_by_type, std::vector<PackageItem> &install,
                               std::vector<PackageItem> &upgrade, std::vector<PackageItem> &resolve,
                               UIProgress *total_progress, UIProgress *item_progress)
{
    // Set before the group starts, so the executor never sees another
    // collection's table, which may be gone by now.
    executor->component_flags = &component_flags;
    executor->journal = journal;
    executor->begin_hints(install_priority, packages_by_type, install, upgrade, resolve, total_progress, item_progress,
                          type);

    // Looked up only after begin_hints, so a priority without scripts still opens its group with
    // the package lists, and the callers' end_hints has a matching start.
    auto priority = hints_by_priority.find(install_priority);
    if (priority == hints_by_priority.end())
        return;
    auto group = priority->second.find(type);
    if (group == priority->second.end())
        return;
    const std::vector<HintEntry> &hints = group->second;
    const int count = static_cast<int>(hints.size());
    for (int i = 1; i <= count; ++i) {
        const HintEntry &hint = hints[i - 1];
        // An empty title leaves the displayed texts alone, while the counter below still advances.
        // With a title T, the second of three scripts shows "T (2 of 3)".
        std::string title = executor->get_progress_text(type, install_priority);
        if (!title.empty()) {
            total_progress->set_text(title + " (" + std::to_string(i) + " of " + std::to_string(count) + ")");
            total_progress->set_progress(i, count);
            item_progress->set_text(hint.component->name);
        }
        executor->process_hint(hint.local_file, hint.prefix, hint.component, item_progress, type);
        total_progress->set_progress(i, count);
    }
}
