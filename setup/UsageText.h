#ifndef ZEM_USAGE_TEXT_H
#define ZEM_USAGE_TEXT_H

// What help and every command-line error print.
extern const char usage_text[];

#endif
