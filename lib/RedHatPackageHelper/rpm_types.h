/* Progress and result types shared by the RPM access plug-in and the setup
 * program; both sides include this file so the layouts cannot drift apart. */
#ifndef ZEM_RPM_TYPES_H
#define ZEM_RPM_TYPES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum RpmOpType {
    ROT_PREPARE = 1, /* transaction-level progress */
    ROT_INSTALL = 2  /* package-level progress (install and erase alike) */
} RpmOpType;

/* Results of rpm_check_sig. */
typedef enum errType {
    OK_SIG = 0,
    SIG_FAIL = 1,
    NO_SIG = 2
} errType;

/* Progress sink of the setup program. type is an RpmOpType; inprogress is 0
 * when a step starts and 1 while it advances; name and summary are valid
 * during the call only and may be null. */
typedef void (*inst_progress_func)(void *progress_total, void *progress_package, int type,
                                   int inprogress, const char *name, const char *summary,
                                   unsigned long amount, unsigned long total);

/* Owned by the caller for the duration of the call it is passed to; the two
 * progress objects are opaque to the plug-in and handed back to f as they are. */
typedef struct CProgressData {
    inst_progress_func f; /* may be null */
    void *progress_total;
    void *progress_package;
} CProgressData;

#ifdef __cplusplus
}
#endif

#endif
