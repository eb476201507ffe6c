/*
 * Passes the arguments through platform::entry to preview, with errors going to std::cerr.
 */
#include "platform.h"
#include "preview.h"

#include <iostream>

int main(int argc, char* argv[]) {
    return rastlin::platform::entry(argc, argv, [](int n, const char* const args[]) {
        return rastlin::preview(n, args, std::cerr);
    });
}
