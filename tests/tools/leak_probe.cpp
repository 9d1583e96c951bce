// Leaks one block on purpose: the leak test runs it to show that a leak in a
// program a test runs fails that test.
#include <cstdio>

int main() {
    char* volatile block = new char[64];
    block[0] = 1;
    block = nullptr;
    std::puts("leaked");
    return 0;
}
