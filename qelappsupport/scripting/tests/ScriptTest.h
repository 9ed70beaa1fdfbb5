// Runs pieces of JavaScript in the real engine. A piece may await; it checks with `expect` and `expectError`, and
// leaves what later pieces need on `globalThis`.
#pragma once

#include <qelscripting/engine/ScriptContext.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <utility>

namespace qelappsupport::scripting {

class ScriptTest : public testing::Test {
protected:
    ScriptTest() {
        mContext.Evaluate(R"js(
            const {BetaFeature, ProgressCategory, ProgressCategoryContainer, ProgressItem} = qelappsupport;
            const container = ProgressCategoryContainer.getContainer();

            function expect(actual, expected) {
                const [got, wanted] = [actual, expected].map(value => JSON.stringify(value));
                if (got !== wanted) throw new Error(`got ${got}, wanted ${wanted}`);
            }
            function expectError(action, pattern) {
                try { action() } catch (error) { if (pattern.test(error)) return; throw error }
                throw new Error(`no error from ${action}`);
            })js",
                          "prelude.js");
    }

    // Returns when the piece has ended. Its errors name the lines of the test's source file.
    void Run(const std::string& inPiece, std::source_location inWhere = std::source_location::current()) {
        mHasEnded = false;
        mContext.Evaluate(std::string(inWhere.line() - 1, '\n') + "(async () => { 'use strict';" + inPiece +
                              "})().then(console.log)",
                          inWhere.file_name());
        EXPECT_TRUE(qeltest::PumpUntil([this] { return mHasEnded; }));
    }

    bool mHasEnded = false;
    qeltest::AssertionRecorder mAssertions;
    qelscripting::ScriptContext mContext{{.mLog = [this](const std::string&) { mHasEnded = true; },
                                          .mError =
                                              [this](const std::string& inLine) {
                                                  ADD_FAILURE() << inLine;
                                                  mHasEnded = true;
                                              }}};
};

} // namespace qelappsupport::scripting
