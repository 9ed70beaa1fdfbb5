// The root of objects that are handed out as counted references to their interfaces. An interface derives from
// Unknown; a class may implement several and still has one UnknownBase, and so one count.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/classref/InterfaceRef.h>
#include <qelcore/utility/Guid.h>

#include <memory>

namespace qelcore::classref {

class QEL_EXPORT UnknownBase : public std::enable_shared_from_this<UnknownBase> {
public:
    virtual ~UnknownBase() = default;

    // The address of the interface with that identifier, or null. For callers that have only an identifier; those that
    // know the type use InterfaceRef::Query.
    virtual void* GetInterfaceByID(const Guid& /*inID*/) { return nullptr; }

    // Both are empty if no counted reference owns the object, as in its constructor and its destructor.
    std::shared_ptr<UnknownBase> GetSharedFromThis() noexcept { return weak_from_this().lock(); }
    InterfaceRef<UnknownBase> GetUnknownRef() noexcept { return GetSharedFromThis(); }
};

class QEL_EXPORT Unknown : public virtual UnknownBase {};

} // namespace qelcore::classref
