#ifndef ZEM_ZEM_BATCH_UI_HELPER_H
#define ZEM_ZEM_BATCH_UI_HELPER_H

#include <iostream>
#include <string>
#include <utility>

#include "BatchUIHelper.h"
#include "ZEMUIHelper.h"

// The batch interface of ZEM: detection after the batch set-up, the
// product's refusals before the installed versions are reported, and a
// warning for each requested component whose virtualization product is
// missing.
class ZEMBatchUIHelper : public ZEMUIHelper, public BatchUIHelper
{
public:
    ZEMBatchUIHelper() {}
    // For tests: the batch interface's streams and the machine that
    // detection looks at.
    ZEMBatchUIHelper(std::ostream &records, std::ostream &errors, const std::string &system_root,
                     UnameFunction uname_function)
        : ZEMUIHelper(system_root, std::move(uname_function)), BatchUIHelper(records, errors)
    {
    }
    ~ZEMBatchUIHelper() override {}

    UIProgress *get_progress_at(int index) override { return get_progress(index); }
    void release_progress() override {}
    void init(Config *config, OSHelper *os_helper) override;
    // Logs the warning; the component is installed all the same.
    void on_requested_component(Component *component) override;
    bool show_installed_version(std::vector<Distributive> *distributives,
                                ComponentDependenciesChecker *checker) override;
};

#endif
