// Secondary assets are files that users keep for all of the company's applications, in a folder for each type:
// <documents>/<company>/Common/Assets/<type's name>/. A type is known by its extension, given with the dot and in any
// letter case. Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/async/Future.h>
#include <qelcore/string/String.h>

#include <vector>

namespace qelappsupport::SecondaryAssetManager {

// Registers the type for the rest of the process, and creates its folder in the background. Another name for an
// extension that has one is reported with an assertion and ignored.
QEL_EXPORT void RegisterType(const qelcore::UTF8String& inExtension, const qelcore::UTF8String& inName);

// The path of the type's folder, with a separator at its end. Empty if the type's name is empty and, after an
// assertion, if it is not registered or the folder is not found within 5 seconds. Rethrows what the search failed with.
QEL_EXPORT qelcore::UTF8String GetDirectory(const qelcore::UTF8String& inExtension);

// Returns at once. The future gets the full paths of the type's files directly in its folder, sorted; none where
// GetDirectory gives no folder.
QEL_EXPORT qelcore::async::Future<std::vector<qelcore::UTF8String>> GetAssets(const qelcore::UTF8String& inExtension);

} // namespace qelappsupport::SecondaryAssetManager
