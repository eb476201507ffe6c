// The converter with its path chosen on the command line, for the benchmark to compare
// the paths: tuned serial|alone|parallel|auto WORKERS INPUT OUTPUT SCALE LEVEL X Y
// (alone: the serial path without its writer thread)
#include "rastlin.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 9) {
        std::cerr
            << "usage: tuned serial|alone|parallel|auto WORKERS INPUT OUTPUT SCALE LEVEL X Y\n";
        return 2;
    }
    const std::string mode = argv[1];
    rastlin::tuning how;
    how.writerthread = mode != "alone";
    how.choose = mode == "serial" || mode == "alone" ? rastlin::tuning::path::serial
                 : mode == "parallel"                ? rastlin::tuning::path::parallel
                                                     : rastlin::tuning::path::automatic;
    how.workers = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    argv[2] = argv[0];
    return rastlin::run(argc - 2, argv + 2, std::cout, how);
}
