// A small library in the versions that the package's ABI check must tell apart. The plain build is the baseline; each
// macro plants one change of the kind that a host built against the baseline does or does not survive.
#define FIXTURE_EXPORT __attribute__((visibility("default")))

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

#ifdef ADD_FUNCTION
FIXTURE_EXPORT int Added() {
    return 2;
}
#endif

} // namespace fixture
