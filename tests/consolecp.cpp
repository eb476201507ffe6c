// Prints the console's output code page, which cmd's chcp does not show under Wine.
#include <windows.h>

#include <cstdio>

int main() {
    std::printf("codepage=%u\n", ::GetConsoleOutputCP());
}
