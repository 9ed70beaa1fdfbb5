// The base of every command of the developer console.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/console/OutputStream.h>
#include <qelcore/string/String.h>

namespace qelcore::console {

class QEL_EXPORT Command {
public:
    Command(const UTF16String& inName, const UTF16String& inHelp);
    virtual ~Command();

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const UTF16String& GetName() const { return mName; }
    const UTF16String& GetHelp() const { return mHelp; }

    // Does the command's work, on the thread that called ExecuteCommand, which also gets whatever this throws.
    virtual void Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) = 0;

    // What the console calls: Execute, then 0. A command that can fail overrides this to answer something else.
    virtual int ExecuteForResult(const UTF16String& inArguments, UTF16OutputStream& ioOutput);

private:
    UTF16String mName;
    UTF16String mHelp;
};

} // namespace qelcore::console
