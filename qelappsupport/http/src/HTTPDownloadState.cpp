/*
 * Turns the state of a download into JSON text and back, and checks that a state fits its output.
 * Writing puts the chunks into the text directly, while the other properties go through JSON
 * values; reading parses the whole text first and then converts the chunks by index. Reading
 * checks the form of the headers and the start time, but whether the chunks cover the file and the
 * paths belong together is left to CheckDownloadState. Failed checks of the time, paths and chunks
 * throw.
 */
#include <qelappsupport/http/src/HTTPDownloadState.h>

#include <qelappsupport/http/src/DownloadFile.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/threads/Parallel.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/date_time/posix_time/time_parsers.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qelappsupport::http {
namespace {

using namespace qelcore::serialization;
using boost::posix_time::ptime;
using qelcore::UTF8String;
using qelcore::filesupport::File;
using qelcore::threads::ForEachIndexInBlocks;

grammar::array WriteHeaders(const qelnet::Headers& inHeaders) {
    grammar::array pairs;
    for (const auto& [name, value] : inHeaders) {
        AppendToArray(pairs, std::vector{name, value});
    }
    return pairs;
}

qelnet::Headers ReadHeaders(const grammar::array& inPairs) {
    qelnet::Headers headers;
    for (const JSONValuePtr& element : inPairs) {
        const auto pair = FromJSON<std::vector<UTF8String>>(*element);
        // Both elements are indexed next, so a shorter array must not get past here. Elements
        // after the second are ignored.
        QEL_REQUIRE(pair.size() >= 2);
        headers.emplace(pair[0], pair[1]);
    }
    return headers;
}

// Zero counts as one digit, as it is written "0". For 1234 the loop divides down to 123, 12 and 1,
// which gives 4.
std::size_t CountDigits(std::uint64_t inNumber) {
    std::size_t count = 1;
    for (; inNumber >= 10; inNumber /= 10) {
        ++count;
    }
    return count;
}

// Straight into the state's text, as a JSON value of them would be written: as values, a million chunks would take
// 700 MB and seconds, on the thread that pauses.
InPlaceJSON WriteChunks(const std::vector<HTTPChunk>& inChunks) {
    static constexpr std::string_view kComplete = R"({"mComplete":)";
    static constexpr std::string_view kEnd = R"(,"mEndByte":)";
    static constexpr std::string_view kStart = R"(,"mStartByte":)";
    static constexpr std::string_view kTrue = "true";
    static constexpr std::string_view kFalse = "false";

    // The length has to match what mWrite appends, character for character, so the two change
    // together. It starts with the brackets and the commas between chunks; without the test, an
    // empty list would wrap around at size() - 1. The chunks 0 to 9, complete, and 10 to 19, not
    // complete, take 46 and 49 characters, which makes 2 + 1 + 46 + 49 = 98.
    std::size_t length = 2 + (inChunks.empty() ? 0 : inChunks.size() - 1);
    for (const HTTPChunk& chunk : inChunks) {
        length += kComplete.size() + (chunk.mComplete ? kTrue : kFalse).size() + kEnd.size() +
                  CountDigits(chunk.mEndByte) + kStart.size() + CountDigits(chunk.mStartByte) + 1;
    }
    // The lambda refers to the caller's vector, which must outlive the writing. In
    // WriteDownloadStateJSON it belongs to inState, which does.
    return {.mLength = length, .mWrite = [&inChunks](JSONTextRoom& ioRoom) {
                ioRoom.Append("[");
                for (const HTTPChunk& chunk : inChunks) {
                    if (&chunk != inChunks.data()) {
                        ioRoom.Append(",");
                    }
                    ioRoom.Append(kComplete).Append(chunk.mComplete ? kTrue : kFalse);
                    ioRoom.Append(kEnd).AppendNumber(chunk.mEndByte).Append(kStart).AppendNumber(chunk.mStartByte);
                    ioRoom.Append("}");
                }
                ioRoom.Append("]");
            }};
}

std::vector<HTTPChunk> ReadChunks(const grammar::array& inObjects) {
    // Sized up front, so that each index fills its own element: the order of the file is kept
    // whichever block runs first, and no lock is needed.
    std::vector<HTTPChunk> chunks(inObjects.size());
    ForEachIndexInBlocks(inObjects.size(), [&](std::size_t inIndex) {
        const JSONValue& object = *inObjects[inIndex];
        chunks[inIndex] = {ExtractPropertyFromObject<std::uint64_t>(object, "mStartByte"),
                           ExtractPropertyFromObject<std::uint64_t>(object, "mEndByte"),
                           ExtractPropertyFromObject<bool>(object, "mComplete")};
    });
    return chunks;
}

// An unset time becomes an empty text, which ReadTime turns back into an unset time.
UTF8String WriteTime(const ptime& inTime) {
    return inTime.is_not_a_date_time() ? UTF8String() : to_simple_string(inTime);
}

// The parser keeps the names of the months in a static map, which `exit` destroys under a thread that is resuming.
UTF8String NumberTheMonth(UTF8String inTime) {
    // "2024-Jan-05 10:00:00" becomes "2024-1-05 10:00:00", and "Dec" becomes "12", hence the two
    // widths of month that HasTheShapeOfATime accepts. The match is case-sensitive: "JAN" stays
    // and fails that check.
    for (unsigned short month = 1; month <= 12; ++month) {
        boost::algorithm::replace_first(inTime, boost::gregorian::greg_month(month).as_short_string(),
                                        std::to_string(month));
    }
    return inTime;
}

// The parser overflows on long runs of digits, so it gets only texts whose fields have the written widths.
bool HasTheShapeOfATime(UTF8String inNumberedTime) {
    // Each digit becomes 0, so one comparison checks all widths and separators. Values are not
    // checked: a month of 13 has the right shape and is left to the parser.
    std::replace_if(
        inNumberedTime.begin(), inNumberedTime.end(), [](char inChar) { return inChar >= '0' && inChar <= '9'; }, '0');
    std::string_view shape = inNumberedTime;
    // A fraction is optional, but has exactly six digits: "10:00:00.5" is refused.
    if (constexpr std::string_view kFraction = ".000000"; shape.ends_with(kFraction)) {
        shape.remove_suffix(kFraction.size());
    }
    return shape == "0000-0-00 00:00:00" || shape == "0000-00-00 00:00:00";
}

ptime ReadTime(const UTF8String& inText) {
    if (inText.empty()) {
        return {};
    }
    const UTF8String numbered = NumberTheMonth(inText);
    if (!HasTheShapeOfATime(numbered)) {
        throw std::invalid_argument("the start time is malformed");
    }
    // The parser lets the hours carry a time past the ends of the calendar, from where it could not be written again.
    const ptime time = boost::posix_time::time_from_string(numbered);
    // "9999-12-31 99:00:00" has the right shape, for instance, but its 99 hours lead into the year
    // 10000.
    if (time.is_special() || time < ptime(boost::date_time::min_date_time) ||
        time > ptime(boost::date_time::max_date_time)) {
        throw std::out_of_range("the start time is out of range");
    }
    return time;
}

// The chunks must be in file order, and mEndByte is the last byte of a chunk, not the one after
// it. For a size of 20, the chunks 0 to 9 and 10 to 19 move next from 0 to 10 to 20, which passes;
// a second chunk from 9 or 11 fails. As mEndByte is below inSize, adding 1 cannot overflow. An
// empty list passes only for a size of 0.
bool CoversTheFileOnce(const std::vector<HTTPChunk>& inChunks, std::uint64_t inSize) {
    std::uint64_t next = 0;
    for (const HTTPChunk& chunk : inChunks) {
        if (chunk.mStartByte != next || chunk.mEndByte < chunk.mStartByte || chunk.mEndByte >= inSize) {
            return false;
        }
        next = chunk.mEndByte + 1;
    }
    return next == inSize;
}

} // namespace

void CheckDownloadState(const HTTPDownloadState& inState, const File& inOutput) {
    // JSON cannot spell a path that is not UTF-8, so paths are compared as it spells them.
    if (inState.mOutput.FullPath() != inOutput.FullPath()) {
        throw std::invalid_argument("the pause state is for another output");
    }
    // A state without a temporary file passes.
    if (!inState.mTempFile.IsEmpty() && !DownloadFile::IsNamedFor(inState.mTempFile, inOutput)) {
        throw std::invalid_argument("the pause state's temporary file is not its output's");
    }
    // Were a range missing, the download would succeed with zeros there.
    if (!CoversTheFileOnce(inState.mChunks, inState.mSize)) {
        throw std::invalid_argument("the pause state's chunks do not cover the file once, in order");
    }
}

// The property names here are the ones ReadDownloadStateJSON looks up, so a name changes in both
// or a written state cannot be read back.
UTF8String WriteDownloadStateJSON(const HTTPDownloadState& inState) {
    JSONValue object;
    AddToObject(object, "mUrl", inState.mUrl);
    AddToObject(object, "mHeaders", WriteHeaders(inState.mHeaders));
    AddToObject(object, "mOutput", inState.mOutput.FullPath());
    AddToObject(object, "mStarted", WriteTime(inState.mStarted));
    AddToObject(object, "mSize", inState.mSize);
    AddToObject(object, "mETag", inState.mETag);
    AddToObject(object, "mDownloadedSize", inState.mDownloadedSize);
    AddToObject(object, "mTempFile", inState.mTempFile.FullPath());
    AddToObject(object, "mChunks", WriteChunks(inState.mChunks));
    return GetJSONUTF8String(object);
}

HTTPDownloadState ReadDownloadStateJSON(std::string_view inText) {
    const JSONValue object = JSONParseOrThrow(inText);
    HTTPDownloadState state;
    state.mUrl = ExtractPropertyFromObject<UTF8String>(object, "mUrl");
    state.mHeaders = ReadHeaders(ExtractPropertyFromObject<grammar::array>(object, "mHeaders"));
    state.mOutput = File(ExtractPropertyFromObject<UTF8String>(object, "mOutput"));
    state.mStarted = ReadTime(ExtractPropertyFromObject<UTF8String>(object, "mStarted"));
    state.mSize = ExtractPropertyFromObject<std::uint64_t>(object, "mSize");
    state.mETag = ExtractPropertyFromObject<UTF8String>(object, "mETag");
    state.mDownloadedSize = ExtractPropertyFromObject<std::uint64_t>(object, "mDownloadedSize");
    state.mTempFile = File(ExtractPropertyFromObject<UTF8String>(object, "mTempFile"));
    state.mChunks = ReadChunks(ExtractPropertyFromObject<grammar::array>(object, "mChunks"));
    return state;
}

} // namespace qelappsupport::http
