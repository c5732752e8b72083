// The other process of the stress test: edits the stress definitions through its own
// administrator and prints each edit once its write access has been released, as
// "+|- DEFINITION LEVEL ITEM".
//
//   stress_editor EDITS SEED
//       The level folders come from the environment (QEL_SYSTEM_DIR, QEL_USER_DIRS,
//       QEL_PROJECT_DIR). Exits with 2 on bad use.

#include <unistd.h>

#include <iostream>
#include <string>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Reliability/StressEditing.h"

int main(int argc, char** argv) {
    using namespace qel;
    if (argc != 3) {
        return 2;
    }
    definition::Admin admin;
    test::vStressEditsRun(admin, "p" + std::to_string(::getpid()), std::stoi(argv[1]),
                          static_cast<unsigned>(std::stoul(argv[2])),
                          [](const test::StressEdit& edit) {
                              std::cout << (edit.boAdded ? '+' : '-') << ' ' << edit.sDefinitionId
                                        << ' ' << edit.level << ' ' << edit.sItemId << std::endl;
                          });
}
