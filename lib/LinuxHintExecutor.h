#ifndef ZEM_LINUX_HINT_EXECUTOR_H
#define ZEM_LINUX_HINT_EXECUTOR_H

#include "HintExecutor.h"

// The Linux stage of the script runner; the product's runner derives from it.
class LinuxHintExecutor : public HintExecutor
{
};

#endif
