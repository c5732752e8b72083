#include "Libraries/Definition/DefinitionDocument.h"

#include <string>

#include "Interfaces/XmlDocument.h"

namespace qel::definition {
namespace {

std::unique_ptr<utilities::AtomicWrite> writtenGet(utilities::FileSystem& fileSystem,
                                                   const Node& tree,
                                                   const std::filesystem::path& path) {
    std::unique_ptr<utilities::AtomicWrite> pWrite = fileSystem.writeBegin(path);
    // XmlDocument writes only; the node is not changed.
    if (pWrite == nullptr || !XmlDocument(const_cast<Node&>(tree)).boWrite(pWrite->stream())) {
        return nullptr;
    }
    return pWrite;
}

}  // namespace

bool boDocumentReplace(utilities::FileSystem& fileSystem, const Node& tree,
                       const std::filesystem::path& path) {
    std::unique_ptr<utilities::AtomicWrite> pWrite = writtenGet(fileSystem, tree, path);
    return pWrite != nullptr && pWrite->boReplace();
}

utilities::AtomicWrite::Published documentCreate(utilities::FileSystem& fileSystem,
                                                 const Node& tree,
                                                 const std::filesystem::path& path) {
    std::unique_ptr<utilities::AtomicWrite> pWrite = writtenGet(fileSystem, tree, path);
    return pWrite == nullptr ? utilities::AtomicWrite::Published::iFailed
                             : pWrite->createIfAbsent();
}

bool boDocumentRead(const utilities::FileSystem& fileSystem, const std::filesystem::path& path,
                    Node& tree, utilities::FileVersion& version) {
    std::string sContent;
    if (fileSystem.read(path, XmlDocument::iSizeMax, sContent, version) !=
        utilities::FileSystem::Read::iDone) {
        return false;
    }
    DocumentStream stream(std::move(sContent));
    return XmlDocument(tree).boRead(stream);
}

}  // namespace qel::definition
