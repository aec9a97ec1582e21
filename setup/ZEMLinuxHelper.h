#ifndef ZEM_ZEM_LINUX_HELPER_H
#define ZEM_ZEM_LINUX_HELPER_H

#include "LinuxHelper.h"

// The product's operating-system helper: ZEM installs only on the
// distributions it supports, unless "skip_distr_check" is "yes".
class ZEMLinuxHelper : public LinuxHelper
{
public:
    using LinuxHelper::LinuxHelper;

    // The generic detection and plug-in loading, then check_distribution.
    void init(Config *config) override;
    void check_distribution(Config *config);
};

#endif
