/* The RPM access plug-in: queries, package files and transactions on top of
 * librpm 4.18, behind the operations table of rpm.h. */
#include "rpm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <rpm/header.h>
#include <rpm/rpmbase64.h>
#include <rpm/rpmcli.h>
#include <rpm/rpmdb.h>
#include <rpm/rpmio.h>
#include <rpm/rpmlib.h>
#include <rpm/rpmlog.h>
#include <rpm/rpmpgp.h>
#include <rpm/rpmprob.h>
#include <rpm/rpmps.h>
#include <rpm/rpmtag.h>
#include <rpm/rpmte.h>
#include <rpm/rpmts.h>

#define EXPORT __attribute__((visibility("default")))

#define REINSTALL_FILTER                                                                      \
    (RPMPROB_FILTER_REPLACEPKG | RPMPROB_FILTER_REPLACENEWFILES | RPMPROB_FILTER_REPLACEOLDFILES | \
     RPMPROB_FILTER_OLDPACKAGE)

EXPORT LOG_FUNCTION_PTR _log_fp = NULL;
EXPORT void *_log_arg = NULL;

/* Install elements added since the transaction set was opened. */
static int pkgTotal = 0;
/* Unpack and archive errors reported during the current run. */
static int rpm_ts_error = 0;
/* The handler whose outFp holds the process's standard error; descriptor 2
 * can only be exchanged once at a time. */
static rpm_handler *capture_owner = NULL;
/* A read-only set for the conflict trials of files that the check of the
 * whole set could not clear, kept while the handler's set is open. */
static rpmts scratch_ts = NULL;
/* librpm's configuration is the same for the whole process: reading it for
 * every operation cost time and memory that librpm never gives back. */
static int config_read = 0;

/* What the check of the whole set says about one read file. */
enum { CONFLICT_UNKNOWN = 0, CONFLICT_NONE, CONFLICT_POSSIBLE };
/* Headers of the package files read while the handler's set is open, so that
 * adding, checking and copying do not read every file again. */
typedef struct cached_header {
    char *path;
    Header header;
    int conflict;
} cached_header;
static cached_header *header_cache = NULL;
static int header_cache_count = 0, header_cache_size = 0, header_cache_next = 0;
/* Whether the read files went through the check of the whole set. */
static int conflicts_checked = 0;

static const char *last_message(void)
{
    const char *text = rpmlogMessage();
    return text ? text : "";
}

EXPORT void logger(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (_log_fp)
        _log_fp(_log_arg, text);
    else
        printf("%s\n", text);
}

EXPORT void swapfd(int fd1, int fd2)
{
    int saved = dup(fd1);
    dup2(fd2, fd1);
    dup2(saved, fd2);
    close(saved);
}

/* Nothing the plug-in opens reaches a program that a transaction starts. */
static FD_t fopen_cloexec(const char *path, const char *mode)
{
    FD_t fd = Fopen(path, mode);
    if (fd && !Ferror(fd) && Fileno(fd) >= 0)
        fcntl(Fileno(fd), F_SETFD, FD_CLOEXEC);
    return fd;
}

EXPORT FILE *openTemp(void)
{
    char name[] = "/tmp/redhat_rpm_helper.XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (fd < 0) {
        logger("Could not create temporary file /tmp/redhat_rpm_helper.XXXXXX (returned %d)", errno);
        return NULL;
    }
    FILE *fp = fdopen(fd, "w+");
    if (!fp) {
        logger("Could not create temporary file %s (returned %d)", name, errno);
        close(fd);
    }
    unlink(name);
    return fp;
}

static void free_pkg_strings(pkg_s *pkg)
{
    free(pkg->file);
    free(pkg->name);
    free(pkg->ver);
    free(pkg->rel);
    free(pkg->summary);
    free(pkg->arch);
    pkg->file = pkg->name = pkg->ver = pkg->rel = pkg->summary = pkg->arch = NULL;
}

static void free_list(rpmList *list)
{
    for (int i = 0; i < list->nCount; i++)
        free_pkg_strings(&list->pkg[i]);
    free(list->pkg);
    list->pkg = NULL;
    list->nCount = 0;
}

static void clear_intrans(rpm_handler *h)
{
    for (int i = 0; i < h->rpmlist.nCount; i++)
        h->rpmlist.pkg[i].intrans = 0;
}

static pkg_s *find_by_file(rpm_handler *h, const char *file)
{
    for (int i = 0; i < h->rpmlist.nCount; i++)
        if (h->rpmlist.pkg[i].file && strcmp(h->rpmlist.pkg[i].file, file) == 0)
            return &h->rpmlist.pkg[i];
    return NULL;
}

static pkg_s *find_by_name(rpm_handler *h, const char *name)
{
    for (int i = 0; i < h->rpmlist.nCount; i++)
        if (h->rpmlist.pkg[i].name && strcmp(h->rpmlist.pkg[i].name, name) == 0)
            return &h->rpmlist.pkg[i];
    return NULL;
}

/* Frees a set opened by open_ts. The set holds its own reference to the
 * /dev/null handle for scriptlet output; ours is released only after the set
 * is gone, because closing it earlier would close the set's descriptor. */
static void close_ts(rpmts ts)
{
    FD_t devnull = rpmtsScriptFd(ts);
    rpmtsCloseDB(ts);
    rpmtsFree(ts);
    if (devnull)
        Fclose(devnull);
}

static rpmts open_ts(int mode)
{
    rpmlogSetMask(RPMLOG_UPTO(RPMLOG_ERR));
    rpmts ts = rpmtsCreate();
    if (!ts) {
        logger("Error in rpmtsCreate()");
        return NULL;
    }
    rpmtsSetVSFlags(ts, 0);
    /* Scriptlets write their standard error here, so it must be writable. */
    FD_t devnull = fopen_cloexec("/dev/null", "w.ufdio");
    if (devnull && !Ferror(devnull))
        rpmtsSetScriptFd(ts, devnull);
    else if (devnull)
        Fclose(devnull);
    rpmtsSetRootDir(ts, rpmcliRootDir);
    if (rpmtsOpenDB(ts, mode) != 0) {
        close_ts(ts);
        logger("Could not open RPM database");
        return NULL;
    }
    return ts;
}

/* Gives descriptor 2 back and drops the captured text. */
static void end_capture(rpm_handler *h)
{
    if (h->outFp) {
        swapfd(2, fileno(h->outFp));
        fclose(h->outFp);
        h->outFp = NULL;
    }
    if (capture_owner == h)
        capture_owner = NULL;
}

static void clear_header_cache(void)
{
    for (int i = 0; i < header_cache_count; i++) {
        free(header_cache[i].path);
        headerFree(header_cache[i].header);
    }
    free(header_cache);
    header_cache = NULL;
    header_cache_count = header_cache_size = header_cache_next = 0;
    conflicts_checked = 0;
}

static void close_handler_ts(rpm_handler *h)
{
    clear_header_cache();
    if (scratch_ts) {
        close_ts(scratch_ts);
        scratch_ts = NULL;
    }
    close_ts(h->rpmTS);
    h->rpmTS = NULL;
    end_capture(h);
}

/* librpm 4.18 flushes its log after every line, so text sent through
 * outFp's descriptor while the exchange is in force would reach the former
 * standard error instead of the caller's error message. librpm's log stays on
 * descriptor 2 and the problems go there too: both land in the capture file. */
static void print_problems(rpmps problems)
{
    rpmpsPrint(stderr, problems);
}

/* The scratch set, emptied. */
static rpmts scratch_set(void)
{
    if (scratch_ts)
        rpmtsEmpty(scratch_ts);
    else
        scratch_ts = open_ts(O_RDONLY);
    return scratch_ts;
}

static int createTS(rpm_handler *h, int readwrite)
{
    /* An owner is always a live handler: freeing one ends its capture. */
    if (capture_owner && capture_owner != h && capture_owner->outFp) {
        logger("Error: standard error is already captured by another rpm handler");
        return -1;
    }
    /* A handler whose earlier open failed still holds its capture: reuse it. */
    if (!h->outFp) {
        h->outFp = openTemp();
        if (!h->outFp) {
            logger("Error: outFp is not set");
            return -1;
        }
        swapfd(fileno(h->outFp), 2);
        capture_owner = h;
    }
    /* The caller gave standard error back but kept the set for its next
     * operation: only the capture starts again. */
    if (h->rpmTS)
        return 0;
    if (!config_read) {
        if (rpmReadConfigFiles(NULL, NULL) != 0) {
            logger("Error in rpmReadConfigFiles()");
            return -1;
        }
        config_read = 1;
    }
    h->rpmTS = open_ts(readwrite ? O_RDWR : O_RDONLY);
    if (!h->rpmTS)
        return -1;
    h->TransTotalSize = 0;
    pkgTotal = 0;
    rpm_ts_error = 0;
    return 0;
}

/* The operations that open the set lazily: a set kept open by an earlier
 * operation of the handler serves again, under a new capture. */
static int need_ts(rpm_handler *h, int readwrite)
{
    if (h->rpmTS && h->outFp)
        return 0;
    return createTS(h, readwrite);
}

/* librpm aborts on a null set, so every operation that only uses the set an
 * earlier one opened checks for it first. */
static int has_ts(rpm_handler *h)
{
    if (h && h->rpmTS)
        return 1;
    logger("rpm transaction not set");
    return 0;
}

/* what names the package in failure lines: its file, or the installed
 * package's name. */
static int getHeaderInfo(Header header, pkg_s *pkg, const char *what)
{
    const char *name = headerGetString(header, RPMTAG_NAME);
    const char *ver = headerGetString(header, RPMTAG_VERSION);
    const char *rel = headerGetString(header, RPMTAG_RELEASE);
    if (!name || !ver || !rel) {
        logger("Could not query package: %s", last_message());
        return -1;
    }
    const char *arch = headerGetString(header, RPMTAG_ARCH);
    if (!arch) {
        logger("RPM query error on %s", last_message());
        return -1;
    }
    const char *summary = headerGetString(header, RPMTAG_SUMMARY);
    if (!summary) {
        logger("Could not query package: %s", last_message());
        return -1;
    }
    /* A package without files (one that only provides a capability) has a
     * size of 0; only a header without any size is broken. */
    if (!headerIsEntry(header, RPMTAG_SIZE) && !headerIsEntry(header, RPMTAG_LONGSIZE)) {
        logger("Could not query package: %s: no size in its header", what);
        return -1;
    }
    /* LONGSIZE falls back to SIZE and keeps sizes of 2 GiB and more intact. */
    unsigned long long size = headerGetNumber(header, RPMTAG_LONGSIZE);
    pkg_s filled = *pkg;
    filled.size = size;
    filled.name = strdup(name);
    filled.ver = strdup(ver);
    filled.rel = strdup(rel);
    filled.summary = strdup(summary);
    filled.arch = strdup(arch);
    if (!filled.name || !filled.ver || !filled.rel || !filled.summary || !filled.arch) {
        filled.file = NULL;
        free_pkg_strings(&filled);
        logger("Could not query package: out of memory");
        return -1;
    }
    *pkg = filled;
    return 0;
}

static int readable(rpmRC rc)
{
    return rc == RPMRC_OK || rc == RPMRC_NOTTRUSTED || rc == RPMRC_NOKEY;
}

static Header getHeader(rpmts ts, const char *path)
{
    FD_t fd = fopen_cloexec(path, "r.ufdio");
    if (!fd || Ferror(fd)) {
        logger("Could not open file %s: %s", path, last_message());
        if (fd)
            Fclose(fd);
        return NULL;
    }
    Header header = NULL;
    if (!readable(rpmReadPackageFile(ts, fd, path, &header))) {
        logger("Could not read package %s: %s", path, last_message());
        header = headerFree(header);
    }
    Fclose(fd);
    return header;
}

static void cache_header(const char *path, Header header)
{
    if (header_cache_count == header_cache_size) {
        int size = header_cache_size ? 2 * header_cache_size : 64;
        cached_header *grown = realloc(header_cache, size * sizeof(cached_header));
        if (!grown)
            return;
        header_cache = grown;
        header_cache_size = size;
    }
    char *copy = strdup(path);
    if (!copy)
        return;
    header_cache[header_cache_count].path = copy;
    header_cache[header_cache_count].header = headerLink(header);
    header_cache[header_cache_count].conflict = CONFLICT_UNKNOWN;
    header_cache_count++;
}

/* The cache entry of a package file, or null. Files are usually asked for in
 * the order they were read, so the search starts after the last hit. */
static cached_header *lookup_header(const char *path)
{
    for (int n = 0; n < header_cache_count; n++) {
        int i = (header_cache_next + n) % header_cache_count;
        if (strcmp(header_cache[i].path, path) == 0) {
            header_cache_next = (i + 1) % header_cache_count;
            return &header_cache[i];
        }
    }
    return NULL;
}

/* The header of a package file, from the cache when it was read before; the
 * caller releases it with headerFree. */
static Header read_header(rpmts ts, const char *path)
{
    cached_header *entry = lookup_header(path);
    if (entry)
        return headerLink(entry->header);
    Header header = getHeader(ts, path);
    if (header)
        cache_header(path, header);
    return header;
}

static int rpm_get_inst_pkgs_info(rpm_handler *h, const char *name, const char *version)
{
    int capacity = h->rpmlist.nCount;
    if (need_ts(h, 0) != 0)
        return -1;
    rpmdbMatchIterator mi = rpmtsInitIterator(h->rpmTS, RPMTAG_NAME, name, 0);
    if (!mi)
        return 1;
    int result = 0;
    Header header;
    while ((header = rpmdbNextIterator(mi)) != NULL) {
        pkg_s pkg;
        memset(&pkg, 0, sizeof pkg);
        if (getHeaderInfo(header, &pkg, name) != 0) {
            result = -1;
            break;
        }
        if (version && strncmp(pkg.ver, version, strlen(version)) != 0) {
            free_pkg_strings(&pkg);
            continue;
        }
        if (h->rpmlist.nCount == capacity) {
            pkg_s *grown = realloc(h->rpmlist.pkg, (capacity + 10) * sizeof(pkg_s));
            if (!grown) {
                free_pkg_strings(&pkg);
                result = -2;
                break;
            }
            h->rpmlist.pkg = grown;
            capacity += 10;
        }
        h->rpmlist.pkg[h->rpmlist.nCount++] = pkg;
    }
    rpmdbFreeIterator(mi);
    return result;
}

static int rpm_get_inst_pkg_info(rpm_handler *h, const char *name, const char *version,
                                 pkg_s *result)
{
    if (need_ts(h, 0) != 0)
        return -1;
    rpmdbMatchIterator mi = rpmtsInitIterator(h->rpmTS, RPMTAG_NAME, name, 0);
    if (!mi)
        return 1;
    pkg_s work;
    memset(&work, 0, sizeof work);
    int taken = 0, failed = 0;
    Header header;
    while ((header = rpmdbNextIterator(mi)) != NULL) {
        free_pkg_strings(&work);
        if (getHeaderInfo(header, &work, name) != 0) {
            failed = 1;
            break;
        }
        if (version && strncmp(work.ver, version, strlen(version)) != 0)
            continue;
        if (taken && rpmvercmp(work.rel, result->rel) <= 0)
            continue;
        free_pkg_strings(result);
        *result = work;
        memset(&work, 0, sizeof work);
        taken = 1;
    }
    free_pkg_strings(&work);
    rpmdbFreeIterator(mi);
    if (failed)
        return taken ? -1 : 1;
    return taken ? 0 : 1;
}

static int rpm_read_packages(rpm_handler *h, char **files)
{
    if (need_ts(h, 0) != 0)
        return -1;
    int count = 0;
    while (files && files[count])
        count++;
    free_list(&h->rpmlist);
    if (count == 0)
        return 0;
    h->rpmlist.pkg = calloc(count, sizeof(pkg_s));
    if (!h->rpmlist.pkg) {
        logger("Out of memory reading %d packages", count);
        return -1;
    }
    h->rpmlist.nCount = count;
    for (int i = 0; i < count; i++) {
        pkg_s *pkg = &h->rpmlist.pkg[i];
        FD_t fd = fopen_cloexec(files[i], "r.ufdio");
        if (!fd || Ferror(fd)) {
            int error = errno;
            if (fd)
                Fclose(fd);
            logger("Failed to open %s (returned %d)", files[i], error);
            return -1;
        }
        Header header = NULL;
        rpmRC rc = rpmReadPackageFile(h->rpmTS, fd, files[i], &header);
        Fclose(fd);
        if (!readable(rc)) {
            logger("Failed to read file %s:%s", files[i], last_message());
            headerFree(header);
            return -1;
        }
        pkg->file = strdup(files[i]);
        if (getHeaderInfo(header, pkg, files[i]) != 0) {
            headerFree(header);
            return -1;
        }
        rpmdbMatchIterator mi = rpmtsInitIterator(h->rpmTS, RPMTAG_NAME, pkg->name, 0);
        Header installed;
        while ((installed = rpmdbNextIterator(mi)) != NULL) {
            pkg->upgrade = 1;
            if (rpmVersionCompare(installed, header) >= 0) {
                pkg->skip = 1;
                break;
            }
        }
        rpmdbFreeIterator(mi);
        cache_header(files[i], header);
        headerFree(header);
    }
    conflicts_checked = 0;
    return 0;
}

static int rpm_check_sig(rpm_handler *h, const char *file)
{
    if (need_ts(h, 1) != 0)
        return -1;
    FD_t fd = fopen_cloexec(file, "r.ufdio");
    if (!fd || Ferror(fd)) {
        logger("Failed to open %s", file);
        if (fd)
            Fclose(fd);
        return -1;
    }
    rpmtsSetVSFlags(h->rpmTS, 0);
    Header header = NULL;
    int result = SIG_FAIL;
    if (rpmReadPackageFile(h->rpmTS, fd, file, &header) == RPMRC_OK) {
        int signed_ = headerIsEntry(header, RPMTAG_SIGGPG) || headerIsEntry(header, RPMTAG_SIGPGP) ||
                      headerIsEntry(header, RPMTAG_RSAHEADER) ||
                      headerIsEntry(header, RPMTAG_DSAHEADER);
        result = signed_ ? OK_SIG : NO_SIG;
    }
    headerFree(header);
    Fclose(fd);
    return result;
}

/* Whether one base64 public-key packet of a gpg-pubkey header has the id;
 * librpm keeps key ids in OpenPGP's big-endian byte order. */
static int pubkey_has_id(const char *encoded, unsigned long long keyid)
{
    void *packet = NULL;
    size_t length = 0;
    if (rpmBase64Decode(encoded, &packet, &length) != 0)
        return 0;
    pgpKeyID_t id;
    int found = pgpPubkeyKeyID(packet, length, id) == 0;
    for (int i = 0; found && i < 8; i++)
        found = id[i] == (uint8_t)(keyid >> (56 - 8 * i));
    free(packet);
    return found;
}

static int rpm_check_pubkey(rpm_handler *h, long long keyid)
{
    if (!has_ts(h))
        return -1;
    rpmdbMatchIterator mi = rpmtsInitIterator(h->rpmTS, RPMTAG_NAME, "gpg-pubkey", 0);
    int result = -1;
    Header header;
    while (result != 0 && (header = rpmdbNextIterator(mi)) != NULL) {
        struct rpmtd_s keys;
        if (!headerGet(header, RPMTAG_PUBKEYS, &keys, HEADERGET_MINMEM))
            continue;
        const char *encoded;
        while (result != 0 && (encoded = rpmtdNextString(&keys)) != NULL)
            if (pubkey_has_id(encoded, (unsigned long long)keyid))
                result = 0;
        rpmtdFreeData(&keys);
    }
    rpmdbFreeIterator(mi);
    return result;
}

static void *showProgress(const void *arg, const rpmCallbackType what, const rpm_loff_t amount,
                          const rpm_loff_t total, fnpyKey key, rpmCallbackData data)
{
    CProgressData *progress = data;
    Header header = (Header)arg;
    /* The progress interface carries 32-bit amounts. */
    unsigned long total32 = (uint32_t)total;
    unsigned long amount32 = (uint32_t)amount;
    if (amount32 > total32)
        amount32 = total32;
    inst_progress_func f = progress ? progress->f : NULL;

    switch (what) {
    case RPMCALLBACK_TRANS_START:
        if (f)
            f(progress->progress_total, progress->progress_package, ROT_PREPARE, 0, NULL, NULL, 0,
              (unsigned long)pkgTotal);
        break;
    case RPMCALLBACK_TRANS_PROGRESS:
        if (f)
            f(progress->progress_total, progress->progress_package, ROT_PREPARE, 1, NULL, NULL,
              amount32, total32);
        break;
    case RPMCALLBACK_INST_START:
    case RPMCALLBACK_UNINST_START:
        if (f) {
            const char *name = header ? headerGetString(header, RPMTAG_NAME) : NULL;
            const char *ver = header ? headerGetString(header, RPMTAG_VERSION) : NULL;
            const char *rel = header ? headerGetString(header, RPMTAG_RELEASE) : NULL;
            const char *summary = header ? headerGetString(header, RPMTAG_SUMMARY) : NULL;
            char *label = NULL;
            if (name && ver && rel) {
                size_t size = strlen(name) + strlen(ver) + strlen(rel) + 3;
                label = malloc(size);
                if (label)
                    snprintf(label, size, "%s-%s-%s", name, ver, rel);
            }
            f(progress->progress_total, progress->progress_package, ROT_INSTALL, 0, label, summary,
              amount32, total32);
            free(label);
        }
        break;
    case RPMCALLBACK_INST_PROGRESS:
    case RPMCALLBACK_UNINST_PROGRESS:
        if (f)
            f(progress->progress_total, progress->progress_package, ROT_INSTALL, 1, NULL, NULL,
              amount32, total32);
        break;
    case RPMCALLBACK_UNPACK_ERROR:
    case RPMCALLBACK_CPIO_ERROR: {
        const char *event = what == RPMCALLBACK_UNPACK_ERROR ? "unpack error" : "cpio error";
        const char *name = header ? headerGetString(header, RPMTAG_NAME) : NULL;
        unsigned long long size = header ? headerGetNumber(header, RPMTAG_LONGSIZE) : 0;
        logger("RPM %s in package %s (size %llu)", event, name ? name : "?", size);
        rpm_ts_error++;
        break;
    }
    default:
        break;
    }
    return rpmShowProgress(arg, what, amount, total, key, NULL);
}

/* Checks all read files in one set, so that only the files this check cannot
 * clear need a trial of their own. They go in as plain installs: an erasure
 * could hide a conflict that a file's own trial sees, while more packages in
 * the set can only add conflicts. */
static void check_read_conflicts(rpm_handler *h)
{
    conflicts_checked = 1;
    if (header_cache_count == 0)
        return;
    /* The handler's set serves while it is empty; emptying it afterwards
     * leaves nothing of the check behind. */
    rpmts ts = rpmtsNElements(h->rpmTS) == 0 ? h->rpmTS : scratch_set();
    if (!ts)
        return;
    rpmlogSetMask(RPMLOG_UPTO(RPMLOG_ERR));
    int added = 0;
    for (int i = 0; i < header_cache_count; i++)
        if (rpmtsAddInstallElement(ts, header_cache[i].header, header_cache[i].path, 0, NULL) == 0)
            added++;
    if (added > 0 && rpmtsCheck(ts) == 0) {
        rpmtsi it = rpmtsiInit(ts);
        rpmte te;
        int next = 0;
        while ((te = rpmtsiNext(it, TR_ADDED)) != NULL) {
            /* Elements come in the order they were added; a file librpm left
             * out keeps no verdict and gets its own trial. */
            const char *key = rpmteKey(te);
            int i = next;
            while (i < header_cache_count && header_cache[i].path != key)
                i++;
            if (i == header_cache_count)
                continue;
            next = i + 1;
            int conflict = 0;
            rpmps problems = rpmteProblems(te);
            rpmpsi pi = rpmpsInitIterator(problems);
            rpmProblem problem;
            while (!conflict && (problem = rpmpsiNext(pi)) != NULL)
                conflict = rpmProblemGetType(problem) == RPMPROB_CONFLICT;
            rpmpsFreeIterator(pi);
            rpmpsFree(problems);
            header_cache[i].conflict = conflict ? CONFLICT_POSSIBLE : CONFLICT_NONE;
        }
        rpmtsiFree(it);
    }
    rpmtsEmpty(ts);
}

/* 1 when the file conflicts with installed packages, 0 when it does not, -1
 * when the trial itself failed. */
static int conflict_trial(Header header, const char *file, int upgrade)
{
    rpmts trial = scratch_set();
    if (!trial)
        return -1;
    rpmlogSetMask(RPMLOG_UPTO(RPMLOG_ERR));
    int result = 0;
    if (rpmtsAddInstallElement(trial, header, (fnpyKey)file, upgrade, NULL) != 0) {
        logger("Could not add package %s: %s", file, last_message());
        result = -1;
    } else if (rpmtsCheck(trial) != 0) {
        logger("Error while checking transactions set: %s", last_message());
        result = -1;
    } else {
        rpmps problems = rpmtsProblems(trial);
        rpmpsi it = rpmpsInitIterator(problems);
        rpmProblem problem;
        while (result == 0 && (problem = rpmpsiNext(it)) != NULL)
            if (rpmProblemGetType(problem) == RPMPROB_CONFLICT)
                result = 1;
        rpmpsFreeIterator(it);
        rpmpsFree(problems);
    }
    return result;
}

static int rpm_trans_add_package(rpm_handler *h, const char *file, int upgrade, int newonly)
{
    if (!has_ts(h))
        return -1;
    pkg_s *record = find_by_file(h, file);
    if (record) {
        if (record->intrans)
            return 0;
        if (newonly && record->skip) {
            logger("Adding package to transaction: skip %s", file);
            return 0;
        }
    }
    if (!conflicts_checked)
        check_read_conflicts(h);
    /* One look-up: each moves the cache's starting point past its hit. */
    cached_header *entry = lookup_header(file);
    Header header = entry ? headerLink(entry->header) : read_header(h->rpmTS, file);
    if (!header) {
        logger("Unable to open %s", file);
        return -1;
    }
    if (!entry)
        entry = lookup_header(file);
    int result = 0;
    int trial = entry && entry->conflict == CONFLICT_NONE ? 0 : conflict_trial(header, file, upgrade);
    if (trial < 0) {
        result = -1;
    } else if (trial > 0) {
        logger("%s conflicts with already installed packages. skip", file);
    } else {
        const char *name = headerGetString(header, RPMTAG_NAME);
        rpmlogSetMask(RPMLOG_UPTO(RPMLOG_ERR));
        if (!name) {
            logger("Could not query package: %s: %s", file, last_message());
            result = -1;
        } else if (rpmtsAddInstallElement(h->rpmTS, header, (fnpyKey)file, upgrade, NULL) != 0) {
            logger("Could not add package %s: %s", file, last_message());
            result = -1;
        } else {
            record = find_by_name(h, name);
            if (record) {
                record->intrans = 1;
                record->upgrade = upgrade;
                h->TransTotalSize += record->size;
            }
            pkgTotal++;
            rpmlogSetMask(RPMLOG_UPTO(RPMLOG_NOTICE));
            logger("Adding package to transaction: %s upgrade=%d", file, upgrade);
        }
    }
    headerFree(header);
    return result;
}

static int rpm_trans_add_package_for_erase(rpm_handler *h, const char *label)
{
    if (need_ts(h, 0) != 0)
        return -1;
    rpmdbMatchIterator mi = rpmtsInitIterator(h->rpmTS, RPMDBI_LABEL, label, 0);
    int result = 0, added = 0;
    Header header;
    while ((header = rpmdbNextIterator(mi)) != NULL) {
        unsigned int offset = rpmdbGetIteratorOffset(mi);
        if (offset == 0)
            continue;
        result = rpmtsAddEraseElement(h->rpmTS, header, offset);
        if (result != 0)
            logger("Error adding %s to transaction", label);
        else
            added++;
    }
    logger("Adding %s to transaction for erase: %d packages", label, added);
    rpmdbFreeIterator(mi);
    return result;
}

static int rpm_setup_transaction(rpm_handler *h)
{
    if (!has_ts(h))
        return -1;
    for (int i = 0; i < h->rpmlist.nCount; i++) {
        pkg_s *pkg = &h->rpmlist.pkg[i];
        if (pkg->file && pkg->name && !pkg->intrans)
            rpm_trans_add_package(h, pkg->file, 0, 1);
    }
    return 0;
}

/* Adds the read file that can satisfy one problem; 1 when an add was tried,
 * 0 when no file fits, -1 when the problem's key cannot be read. */
static int resolve_problem(rpm_handler *h, rpmProblem problem)
{
    rpmProblemType type = rpmProblemGetType(problem);
    const char *wanted = rpmProblemGetStr(problem);
    if ((type != RPMPROB_REQUIRES && type != RPMPROB_CONFLICT) || !wanted)
        return 0;
    const char *nevr = rpmProblemGetPkgNEVR(problem);
    if (!nevr)
        nevr = "?pkgNEVR?";
    const char *key = rpmProblemGetKey(problem);
    if (key) {
        logger("Checking dependencies: %s problem %d alt %s", nevr, (int)type, key);
        Header header = read_header(h->rpmTS, key);
        const char *name = header ? headerGetString(header, RPMTAG_NAME) : NULL;
        if (!name) {
            logger("RPM query error on %s: %s", key, last_message());
            headerFree(header);
            return -1;
        }
        pkg_s *record = find_by_name(h, name);
        headerFree(header);
        if (!record || record->intrans)
            return 0;
        rpm_trans_add_package(h, key, record->upgrade, 0);
        return 1;
    }
    /* The dependency text is the name, then a blank and the version relation. */
    size_t length = strcspn(wanted, " ");
    char *name = strndup(wanted, length);
    if (!name)
        return 0;
    logger("Checking dependencies: %s problem %d alt %s", nevr, (int)type, name);
    pkg_s *record = find_by_name(h, name);
    free(name);
    if (!record || record->intrans)
        return 0;
    rpm_trans_add_package(h, record->file, record->upgrade, 0);
    return 1;
}

/* One element of the handler's set, as it was added. */
typedef struct set_element {
    rpmte te;
    const char *key;      /* install elements */
    int upgrade;          /* install elements that brought erasures in */
    unsigned int offset;  /* erase elements added on their own */
} set_element;

/* librpm 4.18 keeps the problems a check finds on the elements for good, and
 * a run of such a set fails; so a set that showed problems is built again:
 * the same elements in the same order, each upgrade bringing its erasures in
 * as before. 0, or -1 when an element cannot be added again. */
static int rebuild_ts(rpm_handler *h)
{
    rpmts ts = h->rpmTS;
    int total = rpmtsNElements(ts);
    set_element *elements = calloc(total > 0 ? total : 1, sizeof *elements);
    if (!elements) {
        logger("Could not copy the transaction set: out of memory");
        return -1;
    }
    int count = 0;
    for (int i = 0; i < total; i++) {
        rpmte te = rpmtsElement(ts, i);
        rpmte by = rpmteType(te) == TR_REMOVED ? rpmteDependsOn(te) : NULL;
        if (by) {
            for (int j = count - 1; j >= 0; j--)
                if (elements[j].te == by) {
                    elements[j].upgrade = 1;
                    break;
                }
            continue;
        }
        elements[count].te = te;
        if (rpmteType(te) == TR_ADDED)
            elements[count].key = rpmteKey(te);
        else
            elements[count].offset = rpmteDBOffset(te);
        count++;
    }
    rpmtsEmpty(ts);
    int failed = 0;
    for (int i = 0; !failed && i < count; i++) {
        if (elements[i].key) {
            Header header = read_header(ts, elements[i].key);
            failed = !header ||
                     rpmtsAddInstallElement(ts, header, (fnpyKey)elements[i].key, elements[i].upgrade, NULL) != 0;
            headerFree(header);
        } else {
            unsigned int offset = elements[i].offset;
            rpmdbMatchIterator mi = rpmtsInitIterator(ts, RPMDBI_PACKAGES, &offset, sizeof offset);
            Header header = rpmdbNextIterator(mi);
            failed = !header || rpmtsAddEraseElement(ts, header, offset) != 0;
            rpmdbFreeIterator(mi);
        }
    }
    free(elements);
    if (failed) {
        logger("Could not copy the transaction set: %s", last_message());
        return -1;
    }
    return 0;
}

/* Checks the handler's set; the number of problems, or -1 when the check
 * could not run. The caller frees *problems. */
static int check_set(rpm_handler *h, rpmps *problems)
{
    if (rpmtsCheck(h->rpmTS) != 0) {
        logger("Error while checking transactions set: %s", last_message());
        return -1;
    }
    *problems = rpmtsProblems(h->rpmTS);
    int count = rpmpsNumProblems(*problems);
    if (count > 0 && rebuild_ts(h) != 0) {
        *problems = rpmpsFree(*problems);
        return -1;
    }
    return count;
}

static int rpm_check_deps(rpm_handler *h, CProgressData *progress)
{
    if (!has_ts(h))
        return -1;
    rpmtsSetNotifyCallback(h->rpmTS, showProgress, progress);
    for (int pass = 0;; pass++) {
        rpmps problems = NULL;
        int count = check_set(h, &problems);
        if (count < 0)
            return -1;
        logger("Checking dependencies: %d problems found", count);
        if (count == 0) {
            rpmpsFree(problems);
            return 0;
        }
        int adds = 0, failed = 0;
        rpmpsi it = rpmpsInitIterator(problems);
        rpmProblem problem;
        while (!failed && (problem = rpmpsiNext(it)) != NULL) {
            int resolved = resolve_problem(h, problem);
            if (resolved < 0)
                failed = 1;
            else
                adds += resolved;
        }
        rpmpsFreeIterator(it);
        if (failed) {
            rpmpsFree(problems);
            return -1;
        }
        if (adds > 0 && pass > 9) {
            /* The last pass changed the set: check what is left. */
            rpmpsFree(problems);
            problems = NULL;
            count = check_set(h, &problems);
            if (count < 0)
                return -1;
        }
        if (adds == 0 || pass > 9) {
            if (count > 0)
                print_problems(problems);
            rpmpsFree(problems);
            return count > 0 ? -1 : 0;
        }
        rpmpsFree(problems);
    }
}

static int rpm_run_transaction(rpm_handler *h, int reinstall, CProgressData *progress)
{
    if (!has_ts(h))
        return 1;
    rpmts ts = h->rpmTS;
    rpmprobFilterFlags filter = rpmtsFilterFlags(ts);
    if (reinstall)
        filter |= REINSTALL_FILTER;
    rpmtsSetFlags(ts, rpmtsFlags(ts));

    rpmlogSetMask(RPMLOG_UPTO(RPMLOG_ERR));
    rpmtsSetNotifyCallback(ts, showProgress, progress);

    logger("Ordering packages in transaction");
    int unordered = rpmtsOrder(ts);
    if (unordered != 0) {
        logger("Order failed for %d packages", unordered);
        rpmps problems = rpmtsProblems(ts);
        print_problems(problems);
        rpmpsFree(problems);
    }
    rpmtsClean(ts);
    logger("Running transaction, %d packages total", pkgTotal);
    int result = rpmtsRun(ts, NULL, filter);

    rpmps problems = rpmtsProblems(ts);
    if (result != 0) {
        /* librpm 4.18 reports a failed %pre as -1 with no problem at all, so
         * any other result is a failure and its captured text is kept for
         * the caller, with the set still open. */
        logger("Error while running transaction %d", result);
        int count = rpmpsNumProblems(problems);
        if (count > 0) {
            logger("    %d problems found", count);
            print_problems(problems);
        }
    } else {
        close_handler_ts(h);
        logger("RPM transaction successfully finished");
    }
    rpmpsFree(problems);
    return result;
}

static void rpm_free_transaction(rpm_handler *h)
{
    if (!h)
        return;
    clear_intrans(h);
    if (h->rpmTS)
        close_handler_ts(h);
}

EXPORT rpm_handler *rpm_new_handler(void)
{
    return calloc(1, sizeof(rpm_handler));
}

EXPORT void rpm_free_handler(rpm_handler *h)
{
    if (!h)
        return;
    rpm_free_transaction(h);
    /* A capture nobody took over would keep standard error lost for the rest
     * of the process. */
    end_capture(h);
    free_list(&h->rpmlist);
    free(h);
}

static rpm_op _rpm_op = {
    RPMHINGE_INTERFACE_VERSION,
    swapfd,
    rpm_new_handler,
    rpm_free_handler,
    rpm_setup_transaction,
    rpm_free_transaction,
    rpm_check_deps,
    rpm_run_transaction,
    rpm_read_packages,
    rpm_check_sig,
    rpm_check_pubkey,
    rpm_get_inst_pkg_info,
    rpm_trans_add_package,
    rpm_trans_add_package_for_erase,
    rpm_get_inst_pkgs_info,
};

EXPORT rpm_op *get_rpm_op(void)
{
    return &_rpm_op;
}
