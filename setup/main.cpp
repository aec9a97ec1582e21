#include <cstdio>

#include "UsageText.h"

int main(int, char **)
{
    std::fputs(usage_text, stdout);
    return -1;
}
