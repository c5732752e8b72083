#include "Interfaces/XmlDocument.h"

#include "Libraries/Definition/Node.h"

namespace qel::definition {

bool XmlDocument::boRead(std::istream&) { return false; }
bool XmlDocument::boWrite(std::ostream&) const { return false; }
bool XmlDocument::boWrite(std::string_view) const { return false; }

}  // namespace qel::definition
