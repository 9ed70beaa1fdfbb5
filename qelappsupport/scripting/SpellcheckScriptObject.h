// The host's side of the script class "Spellcheck".
#pragma once

#include <qelcore/Export.h>

#include <functional>

namespace qelappsupport::feature::scripting::spellcheck {

// Replaces the functions that read and set the host's own switch for spell checking. They are only kept: no member of
// the class consults them. Any thread.
QEL_EXPORT void SetSpellcheckEnabledCallbacks(const std::function<bool()>& inGetEnabled,
                                              const std::function<void(bool)>& inSetEnabled);

} // namespace qelappsupport::feature::scripting::spellcheck
