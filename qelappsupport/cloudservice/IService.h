// What a holder of a cloud-service client needs to know of it: that it is a counted object.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/classref/Unknown.h>

namespace qelappsupport::cloudservice {

class QEL_EXPORT IService : public qelcore::classref::Unknown {
public:
    static constexpr qelcore::Guid kInterfaceID{0x434a661efe0e4210, 0x6b6002788976bc90};
};

using IServiceRef = qelcore::classref::InterfaceRef<IService>;

} // namespace qelappsupport::cloudservice
