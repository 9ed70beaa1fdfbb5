// The well-known folders. Each is looked up when it is asked for, is not created by asking, and can be redirected by a
// setting. Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/filesupport/File.h>

namespace qelcore::filesupport::commondirs {

// Dir::GlobalPrefDir(). Unless set: $XDG_CONFIG_HOME, or ~/.config.
inline constexpr config::Setting kGlobalPreferencesFolder{"folders.global_preferences"};

// Dir::PrefDir(). Unless set: <company name>/<application name> in the global preferences folder.
inline constexpr config::Setting kPreferencesFolder{"folders.preferences"};

// Unless set: the user's XDG_DOCUMENTS_DIR, or ~/Documents.
inline constexpr config::Setting kDocumentsFolder{"folders.documents"};
QEL_EXPORT Dir UserDocumentsDir();

// Unless set: the folder that holds the running program.
inline constexpr config::Setting kModulesFolder{"folders.modules"};
QEL_EXPORT Dir ApplicationModules();

} // namespace qelcore::filesupport::commondirs
