#include <qelcore/allocator/RecycledMemory.h>

#include <qelcore/utility/Immortal.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace qelcore::allocator {
namespace {

struct Storage {
    std::unique_ptr<char[]> mBytes;
    std::size_t mCapacity = 0;
};

// Keeps a few large buffers for reuse. Thread-safe.
class Pool {
public:
    static Pool& Get() {
        static utility::Immortal<Pool> sPool;
        return *sPool;
    }

    Storage Take(std::size_t inCapacity) {
        if (inCapacity >= kSmallestKept) {
            const std::lock_guard lock(mMutex);
            for (Storage& spare : mSpares) {
                if (spare.mCapacity >= inCapacity && spare.mCapacity / 2 < inCapacity) {
                    mKeptBytes -= spare.mCapacity;
                    return std::exchange(spare, {});
                }
            }
        }
        return {std::make_unique_for_overwrite<char[]>(inCapacity), inCapacity};
    }

    // When there is no empty slot, the slots are overwritten in turn, so that sizes no longer asked for leave.
    void Give(Storage inStorage) noexcept {
        if (inStorage.mCapacity < kSmallestKept) {
            return;
        }
        const std::lock_guard lock(mMutex);
        auto slot = std::ranges::find(mSpares, std::size_t{0}, &Storage::mCapacity);
        if (slot == mSpares.end()) {
            slot = mSpares.begin() + mEvictions++ % mSpares.size();
        }
        if (const std::size_t kept = mKeptBytes - slot->mCapacity + inStorage.mCapacity; kept <= kMostKept) {
            mKeptBytes = kept;
            std::swap(*slot, inStorage); // what it held is freed after the lock
        }
    }

private:
    // The general allocator already reuses smaller buffers well.
    static constexpr std::size_t kSmallestKept = 256 << 10;
    // What an idle host pays for the pool at most.
    static constexpr std::size_t kMostKept = 64 << 20;

    std::mutex mMutex; // Guards all members.
    std::array<Storage, 8> mSpares;
    std::size_t mKeptBytes = 0;
    std::size_t mEvictions = 0;
};

} // namespace

RecycledMemory::RecycledMemory(std::shared_ptr<const void> inOwner, std::string_view inBytes) noexcept
    : mBytes(inBytes), mOwner(std::move(inOwner)) {}

RecycledMemory::~RecycledMemory() {
    Pool::Get().Give({std::move(mStorage), mCapacity});
}

void RecycledMemory::Reserve(std::size_t inCapacity) {
    if (inCapacity <= std::max(mCapacity, size())) {
        return;
    }
    Storage larger = Pool::Get().Take(inCapacity);
    mBytes = {larger.mBytes.get(), mBytes.copy(larger.mBytes.get(), size())};
    mOwner.reset();
    // The storage outgrown is freed: kept, the steps of one growing block would hold about as much again as the block.
    mStorage = std::move(larger.mBytes);
    mCapacity = larger.mCapacity;
}

void RecycledMemory::Append(std::string_view inBytes) {
    if (inBytes.empty()) {
        return;
    }
    const std::size_t newSize = size() + inBytes.size();
    if (newSize > mCapacity) {
        Reserve(std::max(newSize, 2 * mCapacity));
    }
    inBytes.copy(mStorage.get() + size(), inBytes.size());
    mBytes = {mStorage.get(), newSize};
}

ConstRecycledMemoryPtr WrapBufferAsRecycledMemory(std::string inText) {
    const auto text = std::make_shared<const std::string>(std::move(inText));
    return std::make_shared<RecycledMemory>(text, *text);
}

} // namespace qelcore::allocator
