#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <streambuf>
#include <string>
#include <utility>

namespace qel::test {

// A stream buffer that cannot seek and hands out its content `iChunk` bytes at a time, like a
// pipe.
class TrickleBuffer : public std::streambuf {
public:
    explicit TrickleBuffer(std::string s, std::size_t iChunk = 777)
        : m_s(std::move(s)), m_iChunk(iChunk) {}

protected:
    int_type underflow() override {
        if (m_iNext >= m_s.size()) {
            return traits_type::eof();
        }
        char* p = m_s.data() + m_iNext;
        const std::size_t iCount = std::min(m_iChunk, m_s.size() - m_iNext);
        m_iNext += iCount;
        setg(p, p, p + iCount);
        return traits_type::to_int_type(*p);
    }

private:
    std::string m_s;
    std::size_t m_iChunk;
    std::size_t m_iNext = 0;
};

// A stream buffer that tells a size of `iSize` bytes and hands out `sContent`, as a special
// file may.
class ClaimingBuffer : public std::streambuf {
public:
    ClaimingBuffer(std::uint64_t iSize, std::string sContent)
        : m_iSize(iSize), m_sContent(std::move(sContent)) {
        setg(m_sContent.data(), m_sContent.data(), m_sContent.data() + m_sContent.size());
    }

protected:
    pos_type seekoff(off_type, std::ios::seekdir dir, std::ios::openmode) override {
        return dir == std::ios::end ? pos_type(static_cast<off_type>(m_iSize)) : pos_type(0);
    }
    pos_type seekpos(pos_type pos, std::ios::openmode) override { return pos; }

private:
    std::uint64_t m_iSize;
    std::string m_sContent;
};

}  // namespace qel::test
