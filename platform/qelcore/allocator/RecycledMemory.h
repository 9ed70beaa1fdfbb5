// A block of bytes, such as the body of a request or a response. It is filled by one thread and then shared as a
// constant. The storage of a large block is kept for the next one when the block goes, which spares a download the page
// faults of a fresh buffer for every chunk; the storage that a growing block outgrows is freed.
#pragma once

#include <qelcore/Export.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qelcore::allocator {

class RecycledMemory;
using ConstRecycledMemoryPtr = std::shared_ptr<const RecycledMemory>;

class QEL_EXPORT RecycledMemory {
public:
    RecycledMemory() = default;

    // Holds a copy of the bytes.
    explicit RecycledMemory(std::string_view inBytes) { Append(inBytes); }

    // Refers to bytes that inOwner keeps alive and unchanged. Growing such a block makes it copy them first.
    RecycledMemory(std::shared_ptr<const void> inOwner, std::string_view inBytes) noexcept;

    RecycledMemory(const RecycledMemory&) = delete;
    RecycledMemory& operator=(const RecycledMemory&) = delete;
    ~RecycledMemory();

    // Makes room for that many bytes in all. Like Append, it may move the bytes, and throws std::bad_alloc.
    void Reserve(std::size_t inCapacity);

    // inBytes must not lie in this block.
    void Append(std::string_view inBytes);

    // The bytes are not followed by a NUL.
    const char* data() const noexcept { return mBytes.data(); }
    std::size_t size() const noexcept { return mBytes.size(); }
    bool empty() const noexcept { return mBytes.empty(); }
    std::string_view View() const noexcept { return mBytes; }

private:
    std::string_view mBytes = ""; // in mStorage, or kept alive by mOwner
    std::unique_ptr<char[]> mStorage;
    std::size_t mCapacity = 0;
    std::shared_ptr<const void> mOwner;
};

// A block that takes the text over; nothing is copied.
QEL_EXPORT ConstRecycledMemoryPtr WrapBufferAsRecycledMemory(std::string inText);

} // namespace qelcore::allocator
