// The writer of the torn-view test: locks the user and project documents of "c" in one write
// access and moves the item "x" from the level that holds it to the other one, again and again.
// Prints "ready" once it has moved it the first time and "done" at the end.
//
//   mover MOVES
//       The level folders come from the environment (QEL_SYSTEM_DIR, QEL_USER_DIRS,
//       QEL_PROJECT_DIR). Exits with 2 on bad use, 1 when a level cannot be locked.

#include <iostream>
#include <string>

#include "Libraries/Definition/QelDefinitionAdmin.h"

int main(int argc, char** argv) {
    using namespace qel;
    if (argc != 2) {
        return 2;
    }
    definition::Admin admin;
    const int iMoves = std::stoi(argv[1]);
    for (int iMove = 0; iMove < iMoves; ++iMove) {
        definition::WriteAccess access = admin.writeAccessGet("c");
        if (!access.boLock(cache::iUser) || !access.boLock(cache::iProject)) {
            return 1;
        }
        // Only one level holds the item, so the merged view tells which.
        definition::Item item;
        cache::Level from = cache::iUser;
        admin.boDefinitionVisit("c", [&](const definition::CacheLevels<cache::Level>& cache,
                                         const definition::Admin::Stamps&) {
            if (const auto* pEntry = cache.pEntryGet("x")) {
                item = pEntry->item();
                from = pEntry->level();
            }
        });
        const cache::Level to = from == cache::iUser ? cache::iProject : cache::iUser;
        access.vItemRemove("x", from);
        access.vItemSet("c", item, to);
        if (iMove == 0) {
            std::cout << "ready" << std::endl;
        }
    }
    std::cout << "done" << std::endl;
    return 0;
}
