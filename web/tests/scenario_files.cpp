// Writes the scenario table as script files for the page's tests, one a row:
// FOLDER/NAME.VARIANT.txt.
#include "session/scenarios.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenario_files FOLDER\n");
        return 2;
    }
    for (const session::Scenario& s : session::scenarios()) {
        const std::string path =
            std::string(argv[1]) + '/' + s.name + '.' + std::to_string(s.variant) + ".txt";
        std::ofstream out(path, std::ios::binary);
        out << s.script;
        if (!out) {
            std::fprintf(stderr, "scenario_files: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
