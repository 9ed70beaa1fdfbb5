#include <qelcore/console/Console.h>

#include <qelcore/console/src/Words.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Immortal.h>

#include <map>
#include <mutex>
#include <utility>

namespace qelcore::console {
namespace {

// A registered command, and its object once it has been run. Thread-safe.
class Registration {
public:
    Registration(UTF16String inName, UTF16String inHelp, CommandRegistry::Factory inFactory)
        : mName(std::move(inName)), mHelp(std::move(inHelp)), mFactory(std::move(inFactory)) {}

    UTF16String HelpLine() const { return mHelp.starts_with(mName) ? mHelp : mName + u" - " + mHelp; }

    std::shared_ptr<Command> Existing() const {
        const std::lock_guard lock(mMutex);
        return mCommand;
    }

    // Two first runs at once may both call the factory; they then share the object that was ready first.
    std::shared_ptr<Command> GetOrCreate() {
        if (auto existing = Existing()) {
            return existing;
        }
        const std::shared_ptr<Command> created = mFactory(mName, mHelp);
        QEL_REQUIRE(created != nullptr, "A command factory made no command");

        const std::lock_guard lock(mMutex);
        if (!mCommand) {
            mCommand = created;
        }
        return mCommand;
    }

private:
    const UTF16String mName;
    const UTF16String mHelp;
    const CommandRegistry::Factory mFactory;
    mutable std::mutex mMutex; // Guards mCommand.
    std::shared_ptr<Command> mCommand;
};

// Thread-safe. It hands back what it removes, so that no command is destroyed under its lock.
class CommandTable {
public:
    using Entries = std::map<UTF16String, std::shared_ptr<Registration>, std::less<>>;

    std::shared_ptr<Registration> Replace(const UTF16String& inName, std::shared_ptr<Registration> inRegistration) {
        const std::lock_guard lock(mMutex);
        return std::exchange(mEntries[inName], std::move(inRegistration));
    }

    std::shared_ptr<Registration> Remove(const UTF16String& inName) {
        const std::lock_guard lock(mMutex);
        const auto node = mEntries.extract(inName);
        return node ? node.mapped() : nullptr;
    }

    std::shared_ptr<Registration> Find(std::u16string_view inName) const {
        const std::lock_guard lock(mMutex);
        const auto found = mEntries.find(inName);
        return found == mEntries.end() ? nullptr : found->second;
    }

    Entries Snapshot() const {
        const std::lock_guard lock(mMutex);
        return mEntries;
    }

private:
    mutable std::mutex mMutex; // Guards mEntries.
    Entries mEntries;
};

CommandTable& Commands() {
    static utility::Immortal<CommandTable> sCommands;
    return *sCommands;
}

} // namespace

void CommandRegistry::RegisterCommand(const UTF16String& inName, const UTF16String& inHelp, Factory inFactory) {
    const auto replaced =
        Commands().Replace(inName, std::make_shared<Registration>(inName, inHelp, std::move(inFactory)));
    QEL_ASSERT(!replaced, "Console command registered twice: " + string::UTF16to8(inName));
}

std::shared_ptr<Command> CommandRegistry::UnregisterCommand(const UTF16String& inName) {
    const auto removed = Commands().Remove(inName);
    return removed ? removed->Existing() : nullptr;
}

int ExecuteCommand(std::u16string_view inText, UTF16OutputStream& ioOutput) {
    const std::u16string_view line = SkipWhiteSpace(inText);
    const std::u16string_view name = line.substr(0, line.find_first_of(kWhiteSpace));

    const auto registration = Commands().Find(name);
    if (!registration) {
        ioOutput << "Unknown command: " << name << EndLine;
        return 1;
    }
    const UTF16String arguments(SkipWhiteSpace(line.substr(name.size())));
    return registration->GetOrCreate()->ExecuteForResult(arguments, ioOutput);
}

void ListCommands(UTF16OutputStream& ioOutput) {
    for (const auto& [name, registration] : Commands().Snapshot()) {
        ioOutput << registration->HelpLine() << EndLine;
    }
}

} // namespace qelcore::console
