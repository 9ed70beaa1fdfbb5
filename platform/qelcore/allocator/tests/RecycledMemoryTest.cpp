/*
 * Wraps, grows and recycles blocks, using pointer identity to show where bytes lie and a weak
 * pointer to show when a wrapped owner is let go. The pool behind the blocks is shared by the
 * whole process, so the last test has four threads trade storage through it.
 */
#include <qelcore/allocator/RecycledMemory.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qelcore::allocator {
namespace {

TEST(RecycledMemory, WrapsWithoutCopyingAndHoldsTheOwner) {
    auto text = std::make_shared<std::string>("payload");
    const std::weak_ptr<std::string> owner = text;
    auto block = std::make_shared<RecycledMemory>(text, std::string_view(text->data(), 3));
    EXPECT_EQ(static_cast<const void*>(block->data()), text->data());

    text.reset();
    EXPECT_FALSE(owner.expired());
    EXPECT_EQ(block->View(), "pay");
    block.reset();
    EXPECT_TRUE(owner.expired());
}

TEST(RecycledMemory, GrowsOutOfWrappedBytesWithoutTouchingThem) {
    const auto text = std::make_shared<std::string>("payload");
    RecycledMemory block(text, std::string_view(*text).substr(0, 3));
    // The block has no storage of its own yet, so its capacity is 0 and even 3 more bytes move it
    // into a new buffer before anything is written.
    block.Append("day");
    EXPECT_EQ(block.View(), "payday");
    EXPECT_EQ(*text, "payload");
}

TEST(RecycledMemory, HandsLargeStorageToTheNextBlock) {
    constexpr std::size_t kSize = 5 << 20;
    auto first = std::make_unique<RecycledMemory>(std::string(kSize, 'x'));
    const void* storage = first->data();
    first.reset();

    // Had the storage been freed, this would be likely to take its place.
    const std::string rival(kSize, 'y');
    RecycledMemory second;
    // One byte less still fits: the pool hands out a spare that is large enough and less than
    // about twice the size asked for.
    second.Reserve(kSize - 1);
    EXPECT_EQ(static_cast<const void*>(second.data()), storage);
    EXPECT_TRUE(second.empty());
}

TEST(RecycledMemory, KeepsTheBytesOfConcurrentlyGrowingBlocksApart) {
    std::vector<std::jthread> threads;
    for (const char letter : {'a', 'b', 'c', 'd'}) {
        threads.emplace_back([piece = std::string(100'000, letter)] {
            // From three pieces on, the storage exceeds 256 KiB and so passes through the pool.
            for (std::size_t pieces = 1; pieces < 20; ++pieces) {
                RecycledMemory block;
                while (block.size() < pieces * piece.size()) {
                    block.Append(piece);
                }
                ASSERT_TRUE(block.View() == std::string(pieces * piece.size(), piece[0]));
            }
        });
    }
}

} // namespace
} // namespace qelcore::allocator
