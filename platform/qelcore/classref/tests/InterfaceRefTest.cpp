#include <qelcore/classref/InterfaceRef.h>

#include <qelcore/classref/Unknown.h>
#include <tests/support/Recorders.h>

#include <gtest/gtest.h>

namespace qelcore::classref {
namespace {

struct IReader : Unknown {};
struct IWriter : Unknown {};
struct IOther : Unknown {};
struct Stream : IReader, IWriter {};

TEST(InterfaceRef, AllInterfacesOfAnObjectShareOneCount) {
    InterfaceRef<IReader> reader = CreateClassRef<Stream>();
    const std::weak_ptr<IReader> object = reader.Shared();
    EXPECT_FALSE(reader.Query<IOther>());
    InterfaceRef<UnknownBase> self = reader.Query<IWriter>()->GetUnknownRef();

    reader = nullptr;
    EXPECT_FALSE(object.expired());
    self = nullptr;
    EXPECT_TRUE(object.expired());
    EXPECT_FALSE(Stream().GetUnknownRef());
}

TEST(InterfaceRef, UsingAnEmptyOneReportsAndThrows) {
    const qeltest::AssertionRecorder assertions;
    EXPECT_THROW(InterfaceRef<UnknownBase>()->GetUnknownRef(), config::NullPtrException);
    EXPECT_EQ(assertions.Expressions(), std::vector<std::string>{"mIPtr && mUnknown"});
}

} // namespace
} // namespace qelcore::classref
