#include "rastlin.h"

#include <iostream>

int main(int argc, char* argv[]) {
    return rastlin::run(argc, argv, std::cout);
}
