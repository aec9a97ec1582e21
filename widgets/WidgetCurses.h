#ifndef ZEM_WIDGET_CURSES_H
#define ZEM_WIDGET_CURSES_H

// Every widget source includes curses through this file: the toolkit's table
// slots are called erase and move, which curses also defines as macros. The
// functions of those names stay declared.
#include <curses.h>
#undef erase
#undef move

#endif
