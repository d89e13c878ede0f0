#include <cstdio>

int main() {
    std::puts("quillet-count 2.2");
    return 0;
}
