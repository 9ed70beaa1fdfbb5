#include <qelappsupport/commandline/CommandLineSingleton.h>

#include <qelappsupport/commandline/CommandLineParser.h>
#include <qelcore/utility/Immortal.h>

#include <stdexcept>
#include <string>

namespace qelappsupport::commandline {

CommandLineSingleton& CommandLineSingleton::GetInstance() {
    static qelcore::utility::Immortal<CommandLineSingleton> sInstance;
    return *sInstance;
}

CommandLineSingleton::~CommandLineSingleton() {
    ClearCommands();
}

void CommandLineSingleton::SetCommandLineArguments(const qelcore::ImmutableString& inArguments) {
    mArguments = inArguments;
}

void CommandLineSingleton::SetCommandLineArguments(int inCount, const char* const* inArguments) {
    std::string joined;
    for (int index = 1; index < inCount; ++index) {
        joined += inArguments[index];
    }
    mArguments = joined;
}

void CommandLineSingleton::RegisterCommand(ICommandLineHandler* inHandler) {
    std::unique_ptr<ICommandLineHandler> handler(inHandler);
    mHandlers.push_back(std::move(handler));
}

void CommandLineSingleton::ClearCommands() {
    while (!mHandlers.empty()) {
        mHandlers.pop_back();
    }
}

bool CommandLineSingleton::ProcessCommandLine() {
    if (mArguments.empty() || mHandlers.empty()) {
        return true;
    }

    CommandLineParser parser;
    try {
        parser.Parse(mArguments);
    } catch (...) {
        throw std::runtime_error("Failed to parse command line arguments");
    }

    for (const auto& handler : mHandlers) {
        handler->EvaluateMatch(&parser);
    }
    return true;
}

} // namespace qelappsupport::commandline
