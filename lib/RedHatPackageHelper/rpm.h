/* Interface of the RPM access plug-in librpmhinge-<rpm version>.so.
 *
 * The setup program loads the plug-in with dlopen, calls get_rpm_op and
 * drives everything through the returned table; this header is the one
 * definition of that table and of the records crossing it, included by the
 * plug-in and by the program. Every status result is 0 on success.
 *
 * While a handler holds a transaction set, descriptor 2 of the process is an
 * unlinked temporary file and outFp writes to the former standard error.
 * After a failed operation the caller ends that capture itself: swapfd(2,
 * fileno(outFp)), seek outFp to its start and read the captured text, fclose
 * it and set outFp to null; then rpm_free_transaction and rpm_free_handler.
 * Only one handler at a time can hold a transaction set. */
#ifndef ZEM_RPM_H
#define ZEM_RPM_H

#include <stdio.h>

#include "rpm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RPMHINGE_INTERFACE_VERSION 3

/* librpm's transaction set; opaque outside the plug-in. */
struct rpmts_s;

/* One package read from a file or from the RPM database. The strings are
 * heap copies owned by the plug-in. */
typedef struct pkg_s {
    char *file; /* package file path as the caller gave it; null for installed packages */
    char *name;
    char *ver;
    char *rel;
    char *summary;
    char *arch;
    unsigned long long size; /* installed size in bytes; never 0 once filled */
    int intrans;             /* 1 while the package is an element of the transaction set */
    int upgrade;             /* read: a package of that name is installed; added: the upgrade flag */
    int skip;                /* read: an equal or newer version is installed */
} pkg_s;

typedef struct rpmList {
    int nCount;  /* records in use */
    pkg_s *pkg;  /* null while empty */
} rpmList;

/* One unit of work; created by rpm_new_handler, freed by rpm_free_handler. */
typedef struct rpm_handler_s {
    int rh_version;            /* reserved, 0 */
    struct rpmts_s *rpmTS;     /* opened lazily by the operations that need it */
    FILE *outFp;               /* former standard error while the capture is active */
    rpmList rpmlist;           /* read package files or installed-package query results */
    long long TransTotalSize;  /* sum of the sizes of the list records in the transaction */
} rpm_handler;

typedef void (*LOG_FUNCTION_PTR)(void *arg, const char *text);

typedef struct rpm_op_s {
    int version; /* RPMHINGE_INTERFACE_VERSION */
    /* Exchanges what the two descriptors refer to. */
    void (*swapfd)(int fd1, int fd2);
    /* Null when out of memory. */
    rpm_handler *(*rpm_new_handler)(void);
    /* Frees the handler, its list and any transaction set; null does nothing. */
    void (*rpm_free_handler)(rpm_handler *h);
    /* Adds every read file not yet in the transaction as a new installation,
     * unless an equal or newer version is installed or it conflicts. 0, or -1
     * without a transaction set. */
    int (*rpm_setup_transaction)(rpm_handler *h);
    /* Closes the transaction set and clears the records' intrans flags. */
    void (*rpm_free_transaction)(rpm_handler *h);
    /* Resolves missing requirements from the read files; 0 when no problem
     * remains, -1 otherwise (the problems are printed into outFp). */
    int (*rpm_check_deps)(rpm_handler *h, CProgressData *progress);
    /* 0 success (the set is closed), 1 no transaction set, else librpm's run
     * result with the set and the capture left for the caller. */
    int (*rpm_run_transaction)(rpm_handler *h, int reinstall, CProgressData *progress);
    /* Reads the null-terminated list of package files into the handler's
     * list (replacing it); 0, or -1 at the first failure. */
    int (*rpm_read_packages)(rpm_handler *h, char **files);
    /* An errType value, or -1 when the database or the file cannot be opened. */
    int (*rpm_check_sig)(rpm_handler *h, const char *file);
    /* 0 when a public key with that id is imported, else -1. */
    int (*rpm_check_pubkey)(rpm_handler *h, long long keyid);
    /* Copies the installed package of that name with the greatest release
     * (version prefix may be null) into *result, whose strings must be null
     * or the plug-in's; 0 found, 1 none, -1 failure. */
    int (*rpm_get_inst_pkg_info)(rpm_handler *h, const char *name, const char *version,
                                 pkg_s *result);
    /* 0 added or deliberately left out (already added, not new, conflicting);
     * -1 failure. The path must stay valid until the transaction is freed. */
    int (*rpm_trans_add_package)(rpm_handler *h, const char *file, int upgrade, int newonly);
    /* Adds the installed packages matching the label (name[-version[-release]])
     * for removal; 0, librpm's failure code, or -1 when the database failed. */
    int (*rpm_trans_add_package_for_erase)(rpm_handler *h, const char *label);
    /* Appends every installed package of that name (version prefix may be
     * null) to the handler's list; 0 queried, 1 none installed, -1 failure,
     * -2 out of memory. */
    int (*rpm_get_inst_pkgs_info)(rpm_handler *h, const char *name, const char *version);
} rpm_op;

/* Exported by the plug-in (looked up with dlsym). */
typedef rpm_op *(*get_rpm_op_func)(void);
rpm_op *get_rpm_op(void);
rpm_handler *rpm_new_handler(void);
void rpm_free_handler(rpm_handler *h);
void swapfd(int fd1, int fd2);
void logger(const char *format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;
FILE *openTemp(void);
/* Log sink and its argument; while _log_fp is null, lines go to standard output. */
extern LOG_FUNCTION_PTR _log_fp;
extern void *_log_arg;

#ifdef __cplusplus
}
#endif

#endif
