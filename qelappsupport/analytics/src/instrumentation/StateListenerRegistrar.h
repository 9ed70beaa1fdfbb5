// An initializer that listens to the application's states from its init function to its terminate function.
#pragma once

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>

#include <memory>
#include <optional>
#include <string_view>

namespace qelappsupport::analytics {

class StateListenerRegistrar {
public:
    StateListenerRegistrar(std::string_view inName, void (*inOnState)(qelcore::appstatemanager::AppState)) {
        const auto listener = std::make_shared<std::optional<qelcore::appstatemanager::AppStateListener>>();
        const auto listen = [listener, inOnState] {
            listener->emplace(inOnState);
            return true;
        };
        qelcore::config::InitializerRegistrar(
            {.mName = inName, .mInit = listen, .mTerminate = [listener] { listener->reset(); }});
    }
};

} // namespace qelappsupport::analytics
