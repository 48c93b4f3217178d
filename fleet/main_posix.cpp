/*
 * Hands the command-line arguments, without the program name, to fleet_program.
 */
#include <string>
#include <vector>

#include "fleet/command.h"

int main(int argc, char** argv) {
    return fleet_program(std::vector<std::string>(argv + 1, argv + argc));
}
