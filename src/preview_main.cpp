#include "preview.h"

#include <iostream>

int main(int argc, char* argv[]) {
    return rastlin::preview(argc, argv, std::cerr);
}
