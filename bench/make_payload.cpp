// Writes a benchmark payload into a folder: bench_payload [--repeated] FOLDER
#include "Payload.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const bool repeated = argc == 3 && std::string(argv[1]) == "--repeated";
    if (argc != 2 && !repeated) {
        std::cerr << "usage: bench_payload [--repeated] FOLDER\n";
        return 2;
    }
    try {
        sfxbench::WritePayload(argv[argc - 1], repeated);
    } catch (const std::exception& e) {
        std::cerr << "bench_payload: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
