#ifndef ZEM_WIDGET_PARAMETERS_H
#define ZEM_WIDGET_PARAMETERS_H

// Command-line options of toolkit programs, from a getopt option string.
// -N turns the frame off, -S the shadow on, -X and -Y are positions, -H and -W
// sizes ("FULL" or a number).

struct WidgetParameters
{
    const char *program;
    const char *options;
    int box;
    int shadow;
    int x;
    int y;
    int height;
    int width;
    int set[256];
    const char *values[256];
};

// An option not in the string prints the usage to standard error and exits with 1.
void parse_parameters(WidgetParameters *parameters, int argc, char **argv, const char *options);
// The text given with an option, null when it was not given or takes none.
const char *get_parameter(const WidgetParameters *parameters, int option);
int parse_dimension(const char *text);
void print_usage(const WidgetParameters *parameters);

#endif
