// Writes the benchmarks' payload into a folder: bench_payload FOLDER
#include "Payload.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: bench_payload FOLDER\n";
        return 2;
    }
    try {
        sfxbench::WritePayload(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "bench_payload: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
