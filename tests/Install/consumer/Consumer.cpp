// Writes a definition document into the level folders below argv[1], then reads it back through
// the process-wide administrator: the headers, both libraries and what they link must be there.
#include <filesystem>
#include <iostream>

#include "Interfaces/Directories.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer FOLDER\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    qel::DirectoriesFixed directories(root / "sys", {root / "user"}, root / "project");
    qel::Directories::vInstanceSet(&directories);

    qel::definition::Node tree(qel::definition::Item("fruit", "Obst", ""));
    tree.nodeAdd(qel::definition::Item("apple", "Äpfel", "rot"));
    std::filesystem::create_directories(root / "project" / "Definitions");
    if (!qel::definition::XmlDocument(tree).boWrite(
            (root / "project" / "Definitions" / "fruit.xml").string())) {
        std::cerr << "cannot write the document\n";
        return 1;
    }
    qel::definition::Item item;
    if (!qel::definition::instanceGet()->boItemCopy("fruit", "apple", item) ||
        item.sNameGet() != "Äpfel") {
        std::cerr << "the item did not read back\n";
        return 1;
    }
    std::cout << item.sNameGet() << '\n';
    return 0;
}
