/*
 * Manages the counted block behind copied text: Allocate makes it with one owner, Retain adds one,
 * and the Release that takes away the last frees it.
 */
#include <qelcore/utility/ImmutableString.h>

#include <atomic>
#include <new>
#include <ostream>

namespace qelcore::utility {

// The characters follow in the same allocation.
struct ImmutableString::Block {
    std::atomic<std::size_t> mOwners{1};
};

void ImmutableString::Allocate(std::string_view inText) {
    // "abc" takes sizeof(Block) + 4 bytes, the last for the NUL.
    mBlock = new (::operator new(sizeof(Block) + inText.size() + 1)) Block;
    auto* characters = reinterpret_cast<char*>(mBlock + 1);
    characters[inText.copy(characters, inText.size())] = '\0';
    mText = {characters, inText.size()};
}

void ImmutableString::Retain(Block* ioBlock) noexcept {
    ioBlock->mOwners.fetch_add(1, std::memory_order_relaxed);
}

void ImmutableString::Release(Block* ioBlock) noexcept {
    // Acquire and release order the other owners' last reads before the memory is freed.
    if (ioBlock->mOwners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ::operator delete(ioBlock);
    }
}

std::ostream& operator<<(std::ostream& ioStream, const ImmutableString& inText) {
    return ioStream << inText.View();
}

} // namespace qelcore::utility
