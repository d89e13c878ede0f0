/*
 * Passes argc and argv unchanged to CountMain and returns its result as the exit status.
 */
#include "cli/count_command.h"

int main(int argc, char** argv) {
    return quillet::cli::CountMain(argc, argv);
}
