// An initializer that listens to the application's states from its init function to its terminate function.
#pragma once

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qelcore::appstatemanager {

// For a static object, like config::InitializerRegistrar. The names are literals.
class StateListenerRegistrar {
public:
    StateListenerRegistrar(std::string_view inName, void (*inOnState)(AppState),
                           std::vector<std::string_view> inDependencies = {}) {
        const auto listener = std::make_shared<std::optional<AppStateListener>>();
        const auto listen = [listener, inOnState] {
            listener->emplace(inOnState);
            return true;
        };
        const config::InitializerRegistrar registrar({
            .mName = inName,
            .mDependencies = std::move(inDependencies),
            .mInit = listen,
            .mTerminate = [listener] { listener->reset(); },
        });
    }
};

} // namespace qelcore::appstatemanager
