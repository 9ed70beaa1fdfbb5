// A small library in the versions that the package's ABI check must tell apart. The plain build is the baseline; each
// macro plants one change of the kind that a host built against the baseline does or does not survive.
#define FIXTURE_EXPORT __attribute__((visibility("default")))

#include <memory>
#include <vector>

namespace fixture {

// Taken by the library, whose values the host compiles in.
enum class Kind {
    kFirst = 0,
#ifdef CHANGE_ENUMERATOR
    kSecond = 2,
#else
    kSecond = 1,
#endif
};

// Returned by value, and read by the host through an inline accessor.
struct FIXTURE_EXPORT Record {
    int mFirst = 1;
#ifdef INSERT_MEMBER
    int mInserted = 0;
#endif
#ifndef DROP_MEMBER
    int mSecond = 2;
#endif
    int Last() const { return mLast; }
    int mLast = 3;
};

// Implemented by the host, called by the library.
class FIXTURE_EXPORT Listener {
public:
    virtual ~Listener();
#ifdef INSERT_VIRTUAL
    virtual void Inserted();
#endif
    virtual void Changed(const Record& inRecord);
};

Listener::~Listener() = default;
#ifdef INSERT_VIRTUAL
void Listener::Inserted() {}
#endif
void Listener::Changed(const Record&) {}

FIXTURE_EXPORT Record GetRecord() {
    return {};
}

FIXTURE_EXPORT int Weigh(Kind inKind) {
    return static_cast<int>(inKind);
}

FIXTURE_EXPORT void Notify(Listener& ioListener) {
    ioListener.Changed(GetRecord());
}

#ifndef REMOVE_FUNCTION
FIXTURE_EXPORT int Count() {
    return 1;
}
#endif

// Reached by the host only through the standard library's templates: an element of a vector, and an interface whose
// implementation the library keeps to itself.
struct Entry {
    int mFirst = 1;
#ifdef INSERT_ELEMENT_MEMBER
    int mInserted = 0;
#endif
    int mLast = 2;
};

FIXTURE_EXPORT std::vector<Entry> GetEntries() {
    return {Entry{}};
}

class Session {
public:
    virtual ~Session() = default;
#ifdef INSERT_HIDDEN_VIRTUAL
    virtual int Inserted() const = 0;
#endif
    virtual int ID() const = 0;
};

namespace {
class LocalSession final : public Session {
public:
#ifdef INSERT_HIDDEN_VIRTUAL
    int Inserted() const override { return 0; }
#endif
    int ID() const override { return 7; }
};
} // namespace

FIXTURE_EXPORT std::shared_ptr<Session> OpenSession() {
    return std::make_shared<LocalSession>();
}

#ifdef ADD_FUNCTION
FIXTURE_EXPORT int Added() {
    return 2;
}
#endif

} // namespace fixture
