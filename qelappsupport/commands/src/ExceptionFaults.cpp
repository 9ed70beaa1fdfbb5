// The faults that throw.

#include <qelappsupport/commands/src/FaultInjectionCommands.h>

#include <qelappsupport/commands/InjectedExceptions.h>
#include <qelappsupport/commands/src/Arguments.h>
#include <qelcore/classref/Unknown.h>
#include <qelcore/config/Exception.h>
#include <qelcore/debug/Error.h>
#include <qelcore/filesupport/File.h>

#include <boost/function/function_base.hpp>
#include <boost/throw_exception.hpp>

#include <new>
#include <stdexcept>

namespace qelappsupport::commands {
namespace {

namespace config = qelcore::config;
namespace filesupport = qelcore::filesupport;

// The blank is part of the keyword: "file a.txt" leaves "a.txt" as the path, while "files" does
// not match and is taken as a description. IsIOBound and the table in Execute share these
// constants, so they agree on which arguments name a path.
constexpr std::u16string_view kFileKeyword = u"file ";
constexpr std::u16string_view kDirKeyword = u"dir ";

constexpr qelcore::Result kInjectedFailure = 0xF865001E;
constexpr char kResultMessage[] =
    "$$$/qelappsupport/commands/FaultInjectionCommands/ResultException=Exception With Custom qelcore::Result";

[[noreturn]] void ThrowInjectedFailure() {
    throw config::qel_exception("Throw from fault injection commands.", kInjectedFailure);
}

// NOLINTBEGIN(bugprone-exception-escape): ending the process is what these two are for.
void ThrowFromNoexcept() noexcept {
    // The exception cannot leave a noexcept function, so the runtime calls std::terminate and no
    // handler further up sees it.
    ThrowInjectedFailure();
}

// A destructor is implicitly noexcept unless something in the class says otherwise, so a throw
// from this one also ends in std::terminate, even with no other exception in flight.
struct ThrowsWhenDestroyed {
    ~ThrowsWhenDestroyed() { ThrowInjectedFailure(); }
};
// NOLINTEND(bugprone-exception-escape)

} // namespace

// Only empty arguments get the usage. Any other text gives a fault, because an unknown word is
// thrown as a description.
Action Throw::Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const {
    if (!inArguments.empty()) {
        // The text is captured by value because a variant may run the action after the caller's
        // string is gone. The call with one argument selects the static Execute.
        return [inArguments] { Execute(inArguments); };
    }
    WriteUsage(
        ioOutput, kName, "<exception_type> <arguments>",
        {"warning                   # Test throws a non-fatal (recoverable) exception using qelcore's ErrorManager",
         "fatal                     # Test throws a fatal (non-recoverable) exception using qelcore's ErrorManager",
         "memory                    # Throws std::bad_alloc to simulate low-memory conditions",
         "file <path>               # Throws a qelcore::filesupport::file_exception for the given path",
         "dir <path>                # Throws a qelcore::filesupport::dir_exception for the given path",
         "noexcept\t\t             # Throws from a function that doesn't throw.",
         "destructor\t\t         # Throws from a destructor.", "int <number>              # Throws an int",
         "result <number>           # Throws a qelcore::config::qel_exception with a custom qelcore::Result",
         "boost           \t\t\t # Throws a boost::exception", "OSErr <number>            # Throws an OSErr",
         "NSException <description> # Throws an NSException*",
         "<description>             # Throws a std::runtime_error"});
    return {};
}

bool Throw::IsIOBound(const UTF16String& inArguments) const {
    return BeginsWith(inArguments, kFileKeyword) || BeginsWith(inArguments, kDirKeyword);
}

// Finds the keyword that the arguments begin with and passes on what follows it. A keyword that
// ends in a blank needs something after it: "int 5" throws the int 5, while "int" alone throws a
// std::runtime_error saying "int". No keyword begins with another, so the order of the rows does
// not matter.
void Throw::Execute(const UTF16String& inArguments) {
    using Rest = std::u16string_view; // what follows the keyword
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // a compile-time constant.
    static constexpr struct {
        std::u16string_view mKeyword;
        void (*mThrow)(Rest);
    } kKinds[] = {
        {u"fatal", [](Rest) { config::TestThrowError(true); }},
        {u"warning", [](Rest) { config::TestThrowError(false); }},
        {u"memory", [](Rest) { throw std::bad_alloc(); }},
        {kFileKeyword, [](Rest inPath) { throw filesupport::file_exception(filesupport::File(inPath)); }},
        {kDirKeyword, [](Rest inPath) { throw filesupport::dir_exception(filesupport::Dir(inPath)); }},
        {u"noexcept", [](Rest) { ThrowFromNoexcept(); }},
        {u"destructor", [](Rest) { const ThrowsWhenDestroyed local; }},
        {u"int ", [](Rest inNumber) { throw ReadInteger(inNumber); }},
        {u"result ",
         [](Rest inNumber) {
             // ReadInteger takes decimal digits only, so a code written as 0x10 is read as 0: the
             // digits end at the x.
             throw config::qel_exception(kResultMessage, static_cast<qelcore::Result>(ReadInteger(inNumber)));
         }},
        {u"boost ", [](Rest) { BOOST_THROW_EXCEPTION(boost::bad_function_call()); }},
        {u"OSErr ", [](Rest inNumber) { throw static_cast<OSErr>(ReadInteger(inNumber)); }},
        {u"NSException ",
         [](Rest inReason) {
             throw NSException{qelcore::string::AsciiToUTF16(kName), UTF16String(inReason)};
         }},
    };
    for (const auto& kind : kKinds) {
        if (const auto rest = After(inArguments, kind.mKeyword)) {
            // The return matters for a kind that comes back without throwing: otherwise the loop
            // would run out and the description below would be thrown as well.
            return kind.mThrow(*rest);
        }
    }
    // Without a keyword the whole text is the message, so "disk full" is thrown as it stands.
    throw std::runtime_error(qelcore::string::UTF16to8(inArguments));
}

// The fault is a call through a reference object that was default-constructed and never given
// anything to refer to. The arguments play no part, so there is always an action.
Action NullRef::Prepare(const UTF16String&, UTF16OutputStream&) const {
    return [] { qelcore::classref::InterfaceRef<qelcore::classref::UnknownBase>()->GetUnknownRef(); };
}

} // namespace qelappsupport::commands
