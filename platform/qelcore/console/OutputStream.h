// The text stream that console commands write to, and the two that the process shares.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <concepts>
#include <string>
#include <string_view>

namespace qelcore {

// Takes UTF-16 text, UTF-8 text and numbers; a derived class says where they go. Numbers ignore the locale.
class QEL_EXPORT UTF16OutputStream {
public:
    virtual ~UTF16OutputStream();

    UTF16OutputStream(const UTF16OutputStream&) = delete;
    UTF16OutputStream& operator=(const UTF16OutputStream&) = delete;

    virtual void Write(std::u16string_view inText) = 0;
    virtual void Flush() {}

    UTF16OutputStream& operator<<(std::u16string_view inText);
    UTF16OutputStream& operator<<(std::string_view inUTF8);
    UTF16OutputStream& operator<<(char16_t inUnit) { return *this << std::u16string_view(&inUnit, 1); }
    UTF16OutputStream& operator<<(char inASCII) { return *this << std::string_view(&inASCII, 1); }

    // Six significant digits, like a standard stream.
    UTF16OutputStream& operator<<(double inNumber);

    // Decimal; a bool is 0 or 1.
    UTF16OutputStream& operator<<(std::integral auto inNumber) { return *this << std::to_string(inNumber); }

    // For EndLine.
    UTF16OutputStream& operator<<(UTF16OutputStream& (*inManipulator)(UTF16OutputStream&)) {
        return inManipulator(*this);
    }

protected:
    UTF16OutputStream() = default;
};

// `out << EndLine` writes a line feed and flushes.
QEL_EXPORT UTF16OutputStream& EndLine(UTF16OutputStream& ioStream);

namespace console {

// The debug output, which is standard error, and the general output, which is standard output; both as UTF-8.
// Thread-safe, unbuffered, and usable before main and during exit.
QEL_EXPORT UTF16OutputStream& Debug();
QEL_EXPORT UTF16OutputStream& UTF16Out();

// While one is alive, what is written to Debug() or UTF16Out() goes to another stream, one write at a time. That
// stream must outlive the scope, and must not write back into the one it stands in for. Scopes end in reverse order.
class QEL_EXPORT ScRedirectOutput {
public:
    enum class Source { kDebug, kUTF16Out };

    ScRedirectOutput(Source inSource, UTF16OutputStream& ioTarget);
    ~ScRedirectOutput();

    ScRedirectOutput(const ScRedirectOutput&) = delete;
    ScRedirectOutput& operator=(const ScRedirectOutput&) = delete;

private:
    Source mSource;
    UTF16OutputStream* mPreviousTarget;
};

} // namespace console
} // namespace qelcore
