#include <qelcore/console/OutputStream.h>

#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace qelcore {

UTF16OutputStream::~UTF16OutputStream() = default;

UTF16OutputStream& UTF16OutputStream::operator<<(std::u16string_view inText) {
    Write(inText);
    return *this;
}

UTF16OutputStream& UTF16OutputStream::operator<<(std::string_view inUTF8) {
    return *this << string::UTF8to16(inUTF8);
}

UTF16OutputStream& UTF16OutputStream::operator<<(double inNumber) {
    return *this << fmt::format("{:g}", inNumber);
}

UTF16OutputStream& EndLine(UTF16OutputStream& ioStream) {
    ioStream << u'\n';
    ioStream.Flush();
    return ioStream;
}

namespace console {
namespace {

class StandardStream final : public UTF16OutputStream {
public:
    explicit StandardStream(std::FILE* inFile) : mFile(inFile) {}

    // Flushed at once: the command that wrote may be about to end the process.
    void Write(std::u16string_view inText) override {
        const std::lock_guard lock(mMutex);
        if (mTarget != nullptr) {
            mTarget->Write(inText);
            return;
        }
        const UTF8String text = string::UTF16to8(inText);
        std::fwrite(text.data(), 1, text.size(), mFile);
        std::fflush(mFile);
    }

    void Flush() override {
        const std::lock_guard lock(mMutex);
        if (mTarget != nullptr) {
            mTarget->Flush();
        }
    }

    UTF16OutputStream* ExchangeTarget(UTF16OutputStream* inTarget) {
        const std::lock_guard lock(mMutex);
        return std::exchange(mTarget, inTarget);
    }

private:
    std::FILE* const mFile;
    std::mutex mMutex; // Guards mTarget, and is held while it is used so that a redirection can end safely.
    UTF16OutputStream* mTarget = nullptr;
};

StandardStream& StreamOf(ScRedirectOutput::Source inSource) {
    static utility::Immortal<StandardStream> sDebug(stderr);
    static utility::Immortal<StandardStream> sUTF16Out(stdout);
    return inSource == ScRedirectOutput::Source::kDebug ? *sDebug : *sUTF16Out;
}

} // namespace

UTF16OutputStream& Debug() {
    return StreamOf(ScRedirectOutput::Source::kDebug);
}

UTF16OutputStream& UTF16Out() {
    return StreamOf(ScRedirectOutput::Source::kUTF16Out);
}

ScRedirectOutput::ScRedirectOutput(Source inSource, UTF16OutputStream& ioTarget)
    : mSource(inSource), mPreviousTarget(StreamOf(inSource).ExchangeTarget(&ioTarget)) {}

ScRedirectOutput::~ScRedirectOutput() {
    StreamOf(mSource).ExchangeTarget(mPreviousTarget);
}

} // namespace console
} // namespace qelcore
