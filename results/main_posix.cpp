/*
 * Hands results_program the arguments after the program name and returns its status.
 */
#include <string>
#include <vector>

#include "results/command.h"

int main(int argc, char** argv) {
    return results_program(std::vector<std::string>(argv + 1, argv + argc));
}
