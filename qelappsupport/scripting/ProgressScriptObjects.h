// Hands progress items and categories to scripts, as objects of the classes "ProgressItem" and "ProgressCategory". With
// this header, a member of a host's own script class can take and return them too.
//
// Main thread only. Every call makes a new script object, which keeps what it stands for alive; null gives null.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressTypes.h>
#include <qelcore/Export.h>
#include <qelscripting/ScriptObject.h>

namespace qelappsupport::scripting {

QEL_EXPORT qelscripting::ScriptObjectP CreateProgressItemObject(const utility::ProgressItemP& inProgressItem,
                                                                qelscripting::ContextHdl inContextHdl);

QEL_EXPORT qelscripting::ScriptObjectP
CreateProgressCategoryObject(const utility::ProgressCategoryP& inProgressCategory,
                             qelscripting::ContextHdl inContextHdl);

} // namespace qelappsupport::scripting

namespace qelscripting::utility {

template <>
struct TransformObjectIntoScriptingObject<qelappsupport::utility::ProgressItemP> {
    ScriptObjectP operator()(const qelappsupport::utility::ProgressItemP& inItem, ContextHdl inContextHdl) const {
        return qelappsupport::scripting::CreateProgressItemObject(inItem, inContextHdl);
    }
};

template <>
struct TransformObjectIntoScriptingObject<qelappsupport::utility::ProgressCategoryP> {
    ScriptObjectP operator()(const qelappsupport::utility::ProgressCategoryP& inCategory,
                             ContextHdl inContextHdl) const {
        return qelappsupport::scripting::CreateProgressCategoryObject(inCategory, inContextHdl);
    }
};

} // namespace qelscripting::utility
