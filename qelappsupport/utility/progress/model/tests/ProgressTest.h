// What the tests of the progress model share.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelappsupport/utility/progress/model/ProgressMessages.h>
#include <qelcore/messaging/SafeMessageAdaptor.h>
#include <qelcore/threads/MainThread.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qelappsupport::utility {

using Texts = std::vector<std::string>;
using qelcore::string::UTF16to8;

// Keeps a log of what reaches the main thread, and fails a test that leaves an assertion unexamined.
class ProgressTest : public testing::Test {
protected:
    void TearDown() override {
        qeltest::PumpMainThread();
        EXPECT_EQ(TakeAssertions(), Texts());
    }

    static ProgressItemP MakeItem(const std::string& inTitle, float inValue = 0, float inMaxValue = 0,
                                  ProgressState inState = ProgressState::kNormal) {
        const ProgressItem::ProgressItemState state{.mTitle = qelcore::string::UTF8to16(inTitle),
                                                    .mMaxValue = inMaxValue,
                                                    .mValue = inValue,
                                                    .mProgressState = inState};
        return std::make_shared<ProgressItem>(state, qelcore::Guid::CreateUnique());
    }

    void Log(std::string inLine) {
        EXPECT_TRUE(qelcore::threads::CurrentThreadIsMainThread()) << inLine;
        mLog.push_back(std::move(inLine));
    }

    // Delivers what is on its way, and returns the lines since the last call.
    Texts TakeLog() {
        qeltest::PumpMainThread();
        return std::exchange(mLog, {});
    }

    // The message of each assertion since the last call, or else its expression.
    Texts TakeAssertions() {
        Texts texts;
        for (const auto& assertion : mAssertions.Take()) {
            texts.push_back(assertion.mMessage.empty() ? assertion.mExpression : assertion.mMessage);
        }
        return texts;
    }

    // A listener that ends with the test.
    template <typename Function>
    std::shared_ptr<Function> Share(Function inFunction) {
        auto shared = std::make_shared<Function>(std::move(inFunction));
        mSubscriptions.emplace_back(nullptr, [weak = std::weak_ptr(shared)](void*) {
            if (const auto function = weak.lock()) {
                *function = nullptr;
            }
        });
        return shared;
    }

    // Logs "name:text".
    SharedProgressItemValueChangedNotificationFxn MakeListener(const std::string& inName) {
        return Share<ProgressItemValueChangedNotificationFxn>(
            [this, inName](const ProgressItemP&, const qelcore::UTF16String& inText) {
                Log(inName + ":" + UTF16to8(inText));
            });
    }

    template <typename Message>
    void Observe(const qelcore::ImmutableString& inStation, std::function<void(const Message&)> inFunction) {
        mSubscriptions.push_back(
            std::make_shared<qelcore::messaging::SafeMessageAdaptor<Message>>(inStation, std::move(inFunction)));
    }

    qeltest::ManualClock mClock;

private:
    qeltest::AssertionRecorder mAssertions;
    Texts mLog;
    std::vector<std::shared_ptr<void>> mSubscriptions;
};

} // namespace qelappsupport::utility
