/*
 * Reads the settings file and carries out its sections. The text is parsed and the section names
 * are checked before the first section is applied, so a misspelt name changes nothing. After that
 * nothing is rolled back: when a section fails, those before it in the table have already taken
 * effect. Errors gain their context on the way out, first the section and then the path.
 */
#include <examples/qelhost/SettingsFile.h>

#include <qelcore/filesupport/ByteStream.h>

#include <algorithm>
#include <ranges>

namespace qelhost {
namespace {

using namespace qelcore::serialization;

struct SectionKind {
    std::string_view mName;
    void (*mApply)(const Section&, Launch&);
};

// Applied in this order, whatever their order in the file.
constexpr SectionKind kSections[] = {
    {"traces", ApplyTraceLevels},
    {"debug_database", ApplyDebugDatabase},
    {"settings", ApplySettings},
    {"application", ApplyIdentity},
    {"parameters", ApplyParameters},
    {"event_loop", ApplyEventLoop},
    {"user", ApplyUser},
    {"analytics", ApplyAnalytics},
    {"instrumentation", ApplyInstrumentation},
};

// A template, because the known names come either as a braced list or as a view of the section
// table.
void RejectMembersNotAmong(const Section& inSection, const std::ranges::range auto& inKnownNames) {
    for (const auto& [name, value] : inSection) {
        if (std::ranges::count(inKnownNames, name) == 0) {
            throw std::runtime_error("unknown name " + GetJSONUTF8String(name));
        }
    }
}

Section ParseSections(std::string_view inText) {
    const JSONValue root = JSONParseOrThrow(inText);
    if (!IsObject(root)) {
        throw std::runtime_error("not a JSON object");
    }
    // The names are taken from the table itself, so a new row there is accepted here without a
    // second list.
    RejectMembersNotAmong(AsObject(root), std::views::transform(kSections, &SectionKind::mName));
    return AsObject(root);
}

// A failure reads like: in "event_loop": 3000000000 is out of range.
void ApplySection(const SectionKind& inKind, const JSONValue& inSection, Launch& ioLaunch) {
    const std::string place = "in \"" + std::string(inKind.mName) + "\": ";
    try {
        inKind.mApply(AsObject(inSection), ioLaunch);
    } catch (const boost::bad_any_cast&) {
        // This handler has to stand before the general one, which would also catch the exception
        // and show its own text.
        throw std::runtime_error(place + "a value has the wrong type");
    } catch (const std::exception& error) {
        throw std::runtime_error(place + error.what());
    }
}

} // namespace

void RejectUnknownMembers(const Section& inSection, std::initializer_list<std::string_view> inKnownNames) {
    RejectMembersNotAmong(inSection, inKnownNames);
}

void ApplySettingsFile(const std::string& inPath, Launch& ioLaunch) {
    using namespace qelcore::filesupport;
    const std::string text = IPlatformByteStream(File(inPath)).ReadToEnd();
    try {
        const Section sections = ParseSections(text);
        // Set before the loop, so that it is there for each section. Making the path absolute
        // first gives a bare file name the current directory as its folder, not an empty path.
        ioLaunch.mSettingsFolder = std::filesystem::absolute(inPath).parent_path();
        for (const SectionKind& kind : kSections) {
            if (const JSONValue* const section = GetVariantInObject(sections, kind.mName)) {
                ApplySection(kind, *section, ioLaunch);
            }
        }
    } catch (const std::exception& error) {
        throw std::runtime_error(inPath + ": " + error.what());
    }
}

} // namespace qelhost
