#include <gtest/gtest.h>

#include "PasswordMask.h"

namespace {

TEST(PasswordMask, HidesOnlyThePasswordOfAnAddress)
{
    struct Case {
        const char *address;
        const char *shown;
    } cases[] = {
        {"http://user:pw@host/path", "http://user:********@host/path"},
        {"ftp://u:p:q@h", "ftp://u:********@h"},
        {"http://u:p@ss@h/x", "http://u:********@h/x"},
        {"u:p@proxy:3128", "u:********@proxy:3128"},
        {"http://user@host/", "http://user@host/"},
        {"http://host:80/a:b@c", "http://host:80/a:b@c"},
        {"proxy:3128", "proxy:3128"},
        {"/local/dir", "/local/dir"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mask_address_password(c.address), c.shown) << c.address;
}

} // namespace
