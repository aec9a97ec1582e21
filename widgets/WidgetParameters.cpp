/*
 * Reads a program's options with getopt into one record, which holds the common settings already
 * converted and, for every option, a flag and its text in a slot indexed by the option character.
 */
#include "WidgetParameters.h"

#include "Markup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void parse_parameters(WidgetParameters *parameters, int argc, char **argv, const char *options)
{
    memset(parameters, 0, sizeof *parameters);
    parameters->program = argc > 0 ? argv[0] : "";
    parameters->options = options;
    parameters->box = 1;
    parameters->x = CENTER;
    parameters->y = CENTER;
    opterr = 0;
    // getopt keeps its position between calls; this makes a repeated parse start at the first
    // argument again.
    optind = 1;
    int option;
    while ((option = getopt(argc, argv, options)) != -1) {
        if (option == '?' || option == ':') {
            print_usage(parameters);
            exit(1);
        }
        unsigned char slot = static_cast<unsigned char>(option);
        parameters->set[slot] = 1;
        // Points at the argument text without copying it; a repeated option keeps the last one.
        parameters->values[slot] = optarg;
        switch (option) {
        case 'N': parameters->box = 0; break;
        case 'S': parameters->shadow = 1; break;
        case 'X': parameters->x = parse_position(optarg); break;
        case 'Y': parameters->y = parse_position(optarg); break;
        case 'H': parameters->height = parse_dimension(optarg); break;
        case 'W': parameters->width = parse_dimension(optarg); break;
        default: break;
        }
    }
}

const char *get_parameter(const WidgetParameters *parameters, int option)
{
    return option >= 0 && option < 256 ? parameters->values[option] : nullptr;
}

int parse_dimension(const char *text)
{
    if (!text)
        return 0;
    if (strcmp(text, "FULL") == 0)
        return FULL;
    // Text that is not a number gives 0, the same as no text.
    return atoi(text);
}

void print_usage(const WidgetParameters *parameters)
{
    fprintf(stderr, "Usage: %s [options]\n\nOptions:\n", parameters->program);
    for (const char *c = parameters->options; c && *c; ++c) {
        if (*c == ':')
            continue;
        unsigned char slot = static_cast<unsigned char>(*c);
        const char *state = parameters->set[slot] ? "set" : "not set";
        // With "NX:" and only -X 5 given, the list shows -N (not set) and -X (5).
        if (c[1] == ':' && parameters->values[slot])
            state = parameters->values[slot];
        fprintf(stderr, "  -%c (%s)\n", *c, state);
    }
}
