// Starts or removes the PostgreSQL cluster that the fleet's tests share:
// CTest runs it before them and after them, whatever they did.
//   postgres_cluster_control start|remove DIR
#include <cstdio>
#include <string>

#include "postgres_cluster.h"

int main(int argc, char** argv) {
    const std::string verb = argc == 3 ? argv[1] : "";
    if (verb != "start" && verb != "remove") {
        std::fprintf(stderr, "usage: postgres_cluster_control start|remove DIR\n");
        return 2;
    }
    PostgresCluster cluster(argv[2]);
    if (verb == "remove") {
        cluster.remove();
        return 0;
    }
    std::string error;
    if (!cluster.create(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        cluster.remove();
        return 1;
    }
    return 0;
}
