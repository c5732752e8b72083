/*
 * Lets a string be read and sought like an open file, with no file access after construction.
 */
#pragma once

#include <string>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// A document's content read whole, yielded from memory.
class StringReadBuffer : public FileReadBuffer {
public:
    explicit StringReadBuffer(std::string sContent);

    bool boIntact() const override { return true; }

protected:
    pos_type seekoff(off_type iOffset, std::ios::seekdir direction,
                     std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

private:
    // The read pointers lead into this string, so it must stay unchanged.
    std::string m_sContent;
};

}  // namespace qel::utilities
