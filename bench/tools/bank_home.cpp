// A home whose default data root holds a generated bank of questions and incompressible pictures,
// left in place for the window benches. Usage: kevrano_bench_bank_home HOME QUESTIONS PICTURE_MIB.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../maintenance_bank.hpp"

int main(int argc, char** argv) {
    using namespace kevrano::bench::maintenance;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOME QUESTIONS PICTURE_MIB\n", argv[0]);
        return 2;
    }
    const std::filesystem::path home = argv[1];
    if (std::filesystem::exists(home / "Documents" / "vazo")) {
        std::fprintf(stderr, "%s already holds a data root\n", argv[1]);
        return 1;
    }
    MaintenanceBank bank(home, std::atoll(argv[2]), std::stoull(argv[3]) * kMiB, 17);
    bank.pool->close();
    return 0;
}
