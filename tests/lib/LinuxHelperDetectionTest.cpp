/*
 * Checks how LinuxHelper derives vendor, distribution and machine type, using a temporary root
 * directory in place of / and a replacement for uname. The detection tests write release files
 * below that root, build a helper on it, call detect_system or init, and then read the results
 * through the getters. The machine type is settled first, and a failure there leaves the vendor at
 * 0. check_sup_arch is tested apart, with rules of its own for the same uname names. The
 * code-to-name tables are checked through a subclass that sets the codes without any detection.
 */
#include <gtest/gtest.h>

#include "FakeUname.h"
#include "FailureOf.h"
#include "InstallerException.h"
#include "LinuxHelper.h"
#include "LogCapture.h"
#include "MemoryConfig.h"
#include "TempDir.h"

namespace {

// Sets the codes directly, for the codes no release file produces.
class CodedHelper : public LinuxHelper
{
public:
    // The body runs after the LinuxHelper constructor, so these values replace whatever the base
    // class has set. detect_system must not be called on such an object if the codes are to stay.
    CodedHelper(int distribution_code, int vendor_code)
    {
        distribution = distribution_code;
        vendor = vendor_code;
    }
};

TEST(LinuxHelperNames, DistributionAndVendorNames)
{
    // The position in the list is the code, so inserting a name shifts all later ones: RHEL5.5
    // stands at 22, the number the release table below expects. Codes 2 and 30 have no name
    // although detection yields them, for "Red Hat Linux release 7.2" and "SUSE LINUX 10.0".
    const char *distributions[] = {
        "unknown", "unknown", "unknown", "RH73",    "RH90",    "FC1",     "FC2",     "FC3",    "FC4",
        "FC5",     "FC7",     "FC8",     "FC11",    "FC12",    "FC13",    "RHEL3",   "RHEL4",  "RHEL5",
        "RHEL5.1", "RHEL5.2", "RHEL5.3", "RHEL5.4", "RHEL5.5", "RHEL5.6", "RHEL5.7", "RHEL6",  "RHEL6.1",
        "SLES9",   "SLES10",  "SLES11",  "unknown", "W2K3",    "W2K8",    "unknown",
    };
    // The bound must equal the length of the list. The last entry, 33, lies just past the last
    // named code and checks the upper edge.
    for (int code = 0; code < 34; ++code)
        EXPECT_EQ(CodedHelper(code, 0).get_distribution_name(), distributions[code]) << "code " << code;
    // Codes outside the table on either side must give "unknown" and not read beyond it.
    EXPECT_EQ(CodedHelper(-1, 0).get_distribution_name(), "unknown");
    EXPECT_EQ(CodedHelper(1000, 0).get_distribution_name(), "unknown");

    // Again indexed by code: redhat-release leads to 1 and SuSE-release to 2.
    const char *vendors[] = {"unknown", "RH", "SLES", "Microsoft", "unknown"};
    for (int code = 0; code < 5; ++code)
        EXPECT_EQ(CodedHelper(0, code).get_vendor_name(), vendors[code]) << "code " << code;
    EXPECT_EQ(CodedHelper(0, -1).get_vendor_name(), "unknown");
}

TEST(LinuxHelperNames, BeforeDetection)
{
    LinuxHelper helper;
    // Everything is read through the base type, as callers that know only OSHelper would. The
    // const reference must lead to the same package helper as the plain one.
    OSHelper &os = helper;
    const OSHelper &const_os = helper;
    EXPECT_EQ(os.get_distribution(), 0);
    EXPECT_EQ(os.get_vendor(), 0);
    EXPECT_EQ(os.get_distribution_name(), "unknown");
    EXPECT_EQ(os.get_vendor_name(), "unknown");
    // Before detection the architecture is an empty string and not null; EXPECT_STREQ would tell
    // them apart.
    EXPECT_STREQ(os.get_arch(), "");
    EXPECT_STREQ(os.get_os_family(), "linux");
    EXPECT_EQ(os.get_path_separator(), '/');
    EXPECT_EQ(os.to_native_path("a\\b c/d"), "a\\b c/d");
    EXPECT_NE(os.get_package_helper(), nullptr);
    EXPECT_EQ(os.get_package_helper(), const_os.get_package_helper());
}

// One set of release files with the expected result. Null and "" differ: null leaves the file out,
// while "" creates an empty one. An empty redhat-release still gives vendor 1 with distribution 0,
// whereas no file at all gives vendor 0.
struct ReleaseCase {
    const char *what;
    // Every line is tried and the last match decides, so a Fedora 13 line followed by a CentOS 5.3
    // line gives 20. Lines without a match, empty ones included, keep the earlier result. Matching
    // is case sensitive, and a missing line end does no harm.
    const char *redhat;   // content of /etc/redhat-release, null for no file
    // When this file exists it decides alone: the vendor is 2 even if no line is recognized, and
    // neither of the other files is consulted.
    const char *suse;     // /etc/SuSE-release
    // Used only when redhat-release exists but yields no distribution, and then only its first
    // line counts. On its own it leaves both codes at 0.
    const char *brannock; // /etc/brannock-release
    int vendor;
    // Index into the distribution names, 0 when nothing matched. Versions are compared as text
    // from the start: 5.8 has no entry of its own and gets 22, the code of 5.5, while 5.10 begins
    // like 5.1 and gets 18. Release 6.2 gets the plain 6 code, 25.
    int distribution;
    // Can be "unknown" while the code is not 0, as codes 2 and 30 carry no name.
    const char *name;
};

// The server lines need a known product name, then three numbers and a blank: "6.0 (1)" and a line
// ending right after "6.0.0" are not recognized. Versions 6.0.0 and 5.5.0 map to 25, 4.7.0 to 20,
// and 5.6.0 to nothing. For 5.0.0 the build number in parentheses decides: 1234 gives 25 and 999
// gives 20, while a missing or empty build gives 0. Blanks before the build and text after it are
// tolerated, so "(  42 x)" counts as 42.
const ReleaseCase release_cases[] = {
    {"no release file", nullptr, nullptr, nullptr, 0, 0, "unknown"},
    {"only the maker's file", nullptr, nullptr, "Brannock Cloud Server 6.0.0 (Build 12)\n", 0, 0, "unknown"},
    {"RHEL 5.5", "Red Hat Enterprise Linux Server release 5.5 (Tikanga)\n", nullptr, nullptr, 1, 22, "RHEL5.5"},
    {"RHEL 5.8", "Red Hat Enterprise Linux Server release 5.8 (Tikanga)\n", nullptr, nullptr, 1, 22, "RHEL5.5"},
    {"RHEL 5.3", "Red Hat Enterprise Linux Server release 5.3 (Tikanga)\n", nullptr, nullptr, 1, 20, "RHEL5.3"},
    {"RHEL 5 GA", "Red Hat Enterprise Linux Server release 5 (Tikanga)\n", nullptr, nullptr, 1, 17, "RHEL5"},
    {"RHEL 5 client", "Red Hat Enterprise Linux Client release 5.4 (Tikanga)\n", nullptr, nullptr, 1, 21,
     "RHEL5.4"},
    {"RHEL 6.2", "Red Hat Enterprise Linux Server release 6.2 (Santiago)\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"RHEL 4", "Red Hat Enterprise Linux ES release 4 (Nahant Update 8)\n", nullptr, nullptr, 1, 16, "RHEL4"},
    {"RHEL 3", "Red Hat Enterprise Linux AS release 3 (Taroon Update 9)\n", nullptr, nullptr, 1, 15, "RHEL3"},
    {"CentOS 5 GA", "CentOS release 5 (Final)\n", nullptr, nullptr, 1, 17, "RHEL5"},
    {"CentOS 5.2", "CentOS release 5.2 (Final)\n", nullptr, nullptr, 1, 19, "RHEL5.2"},
    {"CentOS 5.8", "CentOS release 5.8 (Final)\n", nullptr, nullptr, 1, 22, "RHEL5.5"},
    {"CentOS 5.10 meets the 5.1 entry", "CentOS release 5.10 (Final)\n", nullptr, nullptr, 1, 18, "RHEL5.1"},
    {"CentOS 6.4", "CentOS release 6.4 (Final)\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"CentOS Linux 6", "CentOS Linux release 6.0 (Final)\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"CentOS 4", "CentOS release 4.8 (Final)\n", nullptr, nullptr, 1, 16, "RHEL4"},
    {"CloudLinux 6.2", "CloudLinux Server release 6.2 (Alexei Leonov)\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"Fedora 13", "Fedora release 13 (Goddard)\n", nullptr, nullptr, 1, 14, "FC13"},
    {"Fedora 8", "Fedora release 8 (Werewolf)\n", nullptr, nullptr, 1, 11, "FC8"},
    {"Fedora Core 4", "Fedora Core release 4 (Stentz)\n", nullptr, nullptr, 1, 8, "FC4"},
    {"Red Hat Linux 9", "Red Hat Linux release 9 (Shrike)\n", nullptr, nullptr, 1, 4, "RH90"},
    {"Red Hat Linux 7.2", "Red Hat Linux release 7.2 (Enigma)\n", nullptr, nullptr, 1, 2, "unknown"},
    {"Fedora 14 is not known", "Fedora release 14 (Laughlin)\n", nullptr, nullptr, 1, 0, "unknown"},
    {"no line end", "CentOS release 5.5 (Final)", nullptr, nullptr, 1, 22, "RHEL5.5"},
    {"trailing empty line keeps the match", "CentOS release 6.2 (Final)\n\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"unmatched line keeps an earlier match", "Red Hat Enterprise Linux Server release 5.5 (Tikanga)\nKernel \\r\n",
     nullptr, nullptr, 1, 22, "RHEL5.5"},
    {"last matching line decides", "Fedora release 13 (Goddard)\nCentOS release 5.3 (Final)\n", nullptr, nullptr,
     1, 20, "RHEL5.3"},
    {"case matters", "centos release 5.5 (final)\n", nullptr, nullptr, 1, 0, "unknown"},
    {"empty file", "", nullptr, nullptr, 1, 0, "unknown"},

    {"server line 6.0.0", "Brannock Cloud Server 6.0.0 (Build 12)\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"server line 5.0.0 new build", "Brannock Server Bare Metal 5.0.0 (1234)\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"server line 5.0.0 old build", "Brannock Server Bare Metal 5.0.0 (999)\n", nullptr, nullptr, 1, 20, "RHEL5.3"},
    {"server line 5.0.0 build text", "Brannock Server Bare Metal 5.0.0 (  42 x)\n", nullptr, nullptr, 1, 20,
     "RHEL5.3"},
    {"server line 5.0.0 without build", "Brannock Calderra Server 5.0.0 \n", nullptr, nullptr, 1, 0, "unknown"},
    {"server line 5.0.0 empty build", "Brannock Calderra Server 5.0.0 ()\n", nullptr, nullptr, 1, 0, "unknown"},
    {"server line 5.5.0", "Brannock Calderra Server 5.5.0 (1)\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"server line 4.7.0", "Brannock Calderra Server 4.7.0 (1)\n", nullptr, nullptr, 1, 20, "RHEL5.3"},
    {"server line 5.6.0", "Brannock Cloud Server 5.6.0 (2000)\n", nullptr, nullptr, 1, 0, "unknown"},
    {"server line two numbers", "Brannock Cloud Server 6.0 (1)\n", nullptr, nullptr, 1, 0, "unknown"},
    {"server line without blank after version", "Brannock Cloud Server 6.0.0\n", nullptr, nullptr, 1, 0,
     "unknown"},
    {"server line blanks before numbers", "Brannock Cloud Server  6. 1. 2 x\n", nullptr, nullptr, 1, 25, "RHEL6"},
    {"unknown server product", "Brannock Desktop 6.0.0 (1)\n", nullptr, nullptr, 1, 0, "unknown"},

    {"fallback file", "Brannock Server\n", nullptr, "Brannock Cloud Server 6.0.0 (Build 12)\n", 1, 25, "RHEL6"},
    {"fallback file old release", "", nullptr, "Brannock Calderra Server 4.5.1 (7)\n", 1, 20, "RHEL5.3"},
    {"fallback reads only its first line", "", nullptr, "Welcome\nBrannock Cloud Server 6.0.0 (1)\n", 1, 0,
     "unknown"},
    {"fallback not needed", "CentOS release 5.4 (Final)\n", nullptr, "Brannock Cloud Server 6.0.0 (1)\n", 1, 21,
     "RHEL5.4"},

    {"SLES 9", nullptr, "SUSE LINUX Enterprise Server 9 (i586)\nVERSION = 9\nPATCHLEVEL = 4\n", nullptr, 2, 27,
     "SLES9"},
    {"SLES 10", nullptr, "SUSE Linux Enterprise Server 10 (i586)\nVERSION = 10\nPATCHLEVEL = 3\n", nullptr, 2, 28,
     "SLES10"},
    {"SLES 11", nullptr, "SUSE Linux Enterprise Server 11 (i586)\nVERSION = 11\nPATCHLEVEL = 1\n", nullptr, 2, 29,
     "SLES11"},
    {"SLED 10", nullptr, "SUSE Linux Enterprise Desktop 10 (i586)\nVERSION = 10\nPATCHLEVEL = 2\n", nullptr, 2, 28,
     "SLES10"},
    {"SLED 11", nullptr, "SUSE Linux Enterprise Desktop 11 (i586)\nVERSION = 11\nPATCHLEVEL = 0\n", nullptr, 2, 29,
     "SLES11"},
    {"SUSE LINUX 10", nullptr, "SUSE LINUX 10.0 (i586) OSS\nVERSION = 10.0\n", nullptr, 2, 30, "unknown"},
    {"openSUSE", nullptr, "openSUSE 11.1 (i586)\nVERSION = 11.1\n", nullptr, 2, 0, "unknown"},
    {"SUSE file wins over Red Hat file", "Red Hat Enterprise Linux Server release 5.5 (Tikanga)\n",
     "SUSE Linux Enterprise Server 11 (i586)\nVERSION = 11\nPATCHLEVEL = 1\n", nullptr, 2, 29, "SLES11"},
    {"only the SUSE file is read", "Red Hat Enterprise Linux Server release 5.5 (Tikanga)\n",
     "openSUSE 11.1 (i586)\n", "Brannock Cloud Server 6.0.0 (1)\n", 2, 0, "unknown"},
    {"SUSE takes no Red Hat lines", nullptr, "CentOS release 5.5 (Final)\n", nullptr, 2, 0, "unknown"},
};

TEST(LinuxHelperDetection, ReleaseFiles)
{
    LogCapture log;
    for (const ReleaseCase &c : release_cases) {
        // A new root for each case, so that no release file of an earlier case is found.
        TempDir root;
        if (c.redhat)
            root.write("etc/redhat-release", c.redhat);
        if (c.suse)
            root.write("etc/SuSE-release", c.suse);
        if (c.brannock)
            root.write("etc/brannock-release", c.brannock);

        // The root goes in front of the /etc paths, which keeps the release files of the machine
        // running the test out of the result.
        LinuxHelper helper(root.path(), fake_uname("i686"));
        helper.detect_system();
        EXPECT_EQ(helper.get_vendor(), c.vendor) << c.what;
        EXPECT_EQ(helper.get_distribution(), c.distribution) << c.what;
        EXPECT_EQ(helper.get_distribution_name(), c.name) << c.what;
        EXPECT_STREQ(helper.get_arch(), "i386") << c.what;
    }
}

TEST(LinuxHelperDetection, LogsVendorAndDistribution)
{
    TempDir root;
    root.write("etc/SuSE-release", "SUSE Linux Enterprise Server 10 (i586)\nVERSION = 10\n");
    LogCapture log;
    // Detection accepts x86_64 and reports it unchanged; refusing such a machine is left to
    // check_sup_arch.
    LinuxHelper helper(root.path(), fake_uname("x86_64"));
    helper.detect_system();
    EXPECT_TRUE(log.has("Detected next OS Vendor: SLES", 10));
    // The log carries the name and not the code, which is 28 for this file.
    EXPECT_TRUE(log.has("Detected next OS Distribution: SLES10", 10));
    EXPECT_STREQ(helper.get_arch(), "x86_64");
}

TEST(LinuxHelperDetection, InitDetectsBeforeThePackageHelperFails)
{
    TempDir root;
    root.write("etc/redhat-release", "CentOS release 5.5 (Final)\n");
    LogCapture log;
    MemoryConfig config;
    LinuxHelper helper(root.path(), fake_uname("i586"));
    // The exception must not undo what was found before it: the checks below still see release 5.5
    // as 22 and i586 as i386.
    EXPECT_THROW(helper.init(&config), InstallerException);
    EXPECT_TRUE(log.has("Function LinuxHelper::init", 1));
    EXPECT_EQ(helper.get_vendor(), 1);
    EXPECT_EQ(helper.get_distribution(), 22);
    EXPECT_STREQ(helper.get_arch(), "i386");
}

TEST(LinuxHelperDetection, HardwareType)
{
    TempDir root;
    root.write("etc/redhat-release", "CentOS release 5.5 (Final)\n");
    // Names are compared whole: i386, i586 and i686 all become i386, but i686-pae is refused even
    // though it starts like a known one. When uname itself fails, the message ends with the
    // system's text for the error number, "Bad address" for EFAULT.
    struct Case {
        LinuxHelper::UnameFunction uname;
        const char *arch;    // "" when detection fails
        const char *message; // "" when it succeeds
    } cases[] = {
        {fake_uname("i686"), "i386", ""},
        {fake_uname("i586"), "i386", ""},
        {fake_uname("i386"), "i386", ""},
        {fake_uname("x86_64"), "x86_64", ""},
        {fake_uname("ia64"), "ia64", ""},
        {fake_uname("i486"), "", "Unknown machine type - i486"},
        {fake_uname("i686-pae"), "", "Unknown machine type - i686-pae"},
        {fake_uname("aarch64"), "", "Unknown machine type - aarch64"},
        {failing_uname(EFAULT), "", "Failed to call 'uname' - Bad address"},
    };
    LogCapture log;
    // All cases share one release file, so the vendor depends only on whether the machine type was
    // accepted.
    for (const Case &c : cases) {
        LinuxHelper helper(root.path(), c.uname);
        std::string message =
            failure_of([&] { helper.detect_system(); }, "get_hardware_type at ../lib/LinuxHelper:");
        EXPECT_EQ(message, c.message) << c.arch;
        EXPECT_STREQ(helper.get_arch(), c.arch) << message;
        // Nothing more is detected after a failure.
        EXPECT_EQ(helper.get_vendor(), *c.arch ? 1 : 0) << message;
    }
}

TEST(LinuxHelperDetection, OnlyThirtyTwoBitMachinesAreSupported)
{
    // The rules differ from those of detect_system. Names starting with i386 or i686 pass, so
    // i686-pae is accepted here, while i586 is refused although detection reports it as i386.
    // "i38" is too short to match. A failing uname raises no error in this check.
    struct Case {
        LinuxHelper::UnameFunction uname;
        const char *message; // "" when accepted
    } cases[] = {
        {fake_uname("i386"), ""},
        {fake_uname("i686"), ""},
        {fake_uname("i686-pae"), ""},
        {failing_uname(EFAULT), ""},
        {fake_uname("i586"), "Unable to install 32bit distribution on top of i586 system"},
        {fake_uname("x86_64"), "Unable to install 32bit distribution on top of x86_64 system"},
        {fake_uname("ia64"), "Unable to install 32bit distribution on top of ia64 system"},
        {fake_uname("i38"), "Unable to install 32bit distribution on top of i38 system"},
        {fake_uname(""), "Unable to install 32bit distribution on top of  system"},
    };
    for (const Case &c : cases) {
        // The check reads no system file and needs no logger.
        LinuxHelper helper("/nonexistent", c.uname);
        // The refused name is put into the message as uname gave it, so the empty name leaves two
        // blanks in a row.
        EXPECT_EQ(failure_of([&] { helper.check_sup_arch(); }, "check_sup_arch at ../lib/LinuxHelper:"),
                  c.message);
    }
}

}
