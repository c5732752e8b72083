#pragma once

// What the handles of the C interface hold. Seen only by the native library and its tests.

#include <cstdint>
#include <string>
#include <vector>

#include "Bridge/Definition/AdminWrapper.h"
#include "Bridge/Definition/QelDefinitionC.h"
#include "Libraries/Definition/DefinitionWriteAccess.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"

struct QelAdmin {
    qel::bridge::definition::AdminWrapper admin;
};

struct QelWriteAccess {
    // Declared first, so that it outlives the access, which refers into the administrator.
    qel::bridge::definition::AdminWrapper admin;
    qel::definition::WriteAccess access;
};

struct QelItem {
    qel::definition::Item item;
};

struct QelNode {
    qel::definition::Node node;
};

struct QelItems {
    std::u16string sText;
    std::vector<std::int64_t> lengths;
};
