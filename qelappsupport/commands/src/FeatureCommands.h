// Console commands that show the state of the feature flags. They take no arguments and change nothing.
#pragma once

#include <qelcore/console/Command.h>

namespace qelappsupport::commands {

// Lists, stage by stage, the features that this build and this user may see, and whether each would be on.
class DumpFeatures final : public qelcore::console::Command {
public:
    using Command::Command;
    void Execute(const qelcore::UTF16String&, qelcore::UTF16OutputStream& ioOutput) override;
};

// Only tells whether the regulated services are enabled: that decision is the host's.
class EnableRegulatedServices final : public qelcore::console::Command {
public:
    using Command::Command;
    void Execute(const qelcore::UTF16String&, qelcore::UTF16OutputStream& ioOutput) override;
};

} // namespace qelappsupport::commands
