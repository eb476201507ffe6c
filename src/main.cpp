/*
 * Passes the arguments through the platform's entry to run, printing on std::cout.
 */
#include "cli.h"
#include "platform.h"

#include <iostream>

int main(int argc, char* argv[]) {
    return rastlin::platform::entry(argc, argv, [](int n, const char* const args[]) {
        return rastlin::run(n, args, std::cout);
    });
}
