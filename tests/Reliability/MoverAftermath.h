#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/LevelsHolding.h"

// What the mover (tests/Reliability/Mover.cpp), ended at any moment while it moves x between the
// user and the project level of "c", must leave behind, on every platform. Each check answers
// the problems it found in words, each ending in "; ", and nothing when all holds. The
// administrators made here take their level folders from the environment, as the mover did.
namespace qel::test {

// A new reader finds x at exactly one level.
inline std::string sMovedReaderProblems() {
    definition::Admin reader;
    const std::size_t iLevels = levelsHolding(reader, "c", "x").size();
    return iLevels == 1 ? std::string()
                        : "a reader finds x at " + std::to_string(iLevels) + " levels; ";
}

// The next writer locks both levels at once, which puts in place whatever a publication on
// record names, and finds x at exactly one level; once it is gone, the documents, at
// `documentOf(level)`, are whole and hold x once between them.
inline std::string sMovedNextWriterProblems(
    const std::function<std::filesystem::path(cache::Level)>& documentOf) {
    std::string sProblems;
    {
        definition::Admin writer;
        definition::WriteAccess access = writer.writeAccessGet("c");
        if (!access.boLock(cache::iUser) || !access.boLock(cache::iProject)) {
            sProblems += "the next writer cannot lock at once; ";
        }
        const std::size_t iLevels = levelsHolding(writer, "c", "x").size();
        if (iLevels != 1) {
            sProblems += "the next writer finds x at " + std::to_string(iLevels) + " levels; ";
        }
    }
    int iDocumentsWithX = 0;
    for (const cache::Level level : {cache::iUser, cache::iProject}) {
        std::ifstream stream(documentOf(level), std::ios::binary);
        definition::Node tree;
        if (!definition::XmlDocument(tree).boRead(stream)) {
            sProblems += "a document is not whole; ";
        } else if (tree.pNodeFindRecursive("x") != nullptr) {
            ++iDocumentsWithX;
        }
    }
    if (iDocumentsWithX != 1) {
        sProblems += "the documents hold x " + std::to_string(iDocumentsWithX) + " times; ";
    }
    return sProblems;
}

}  // namespace qel::test
