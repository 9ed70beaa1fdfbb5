// The names by which the library, the analytics SDK's binding and a host refer to one another.
#pragma once

namespace qelappsupport::analytics {

// The initializer that a binding registers. When it completes, the binding has set its factory.
inline constexpr char kPorvaneBindingInitializer[] = "qelporvane-sdk-binding";

// The feature that leaves the user's identity and consent to the SDK. On unless overridden.
inline constexpr char kPorvaneAuthFeature[] = "porvane-auth";

// Developer keys; each takes effect while it is "true".
inline constexpr char kSendViaBothTransportsKey[] = "porvane.send.events.via.both.transports"; // Also post directly.
inline constexpr char kPrintToConsoleKey[] = "porvane.print.to.console.requires.relaunch";
inline constexpr char kForceImmediateSendKey[] = "porvane-force-immediate-send";
inline constexpr char kAlwaysSendKey[] = "zrm.logging.always.send2"; // The user counts as opted in.
inline constexpr char kDisableDictionaryAssertsKey[] = "zrm.logging.disable.dictionary.asserts";

} // namespace qelappsupport::analytics
