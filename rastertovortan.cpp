// CUPS raster filter for VORTAN card printers.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: rastertovortan job-id user title copies options [file]\n");
        return 1;
    }
    return 0;
}
