/*
 * Sorts initializers so that each follows its dependencies, then moves those that must wait for
 * the event loop to the end. `Sorter` indexes them by name and places them one by one, recursing
 * into dependencies first. Duplicate names, unknown dependencies and cycles throw before any order
 * is returned.
 */
#include <qelcore/config/src/InitializerOrder.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace qelcore::config {
namespace {

// A depth-first walk over the dependencies.
class Sorter {
public:
    // Keeps pointers into the span, which must therefore outlive the sorter.
    explicit Sorter(std::span<const Initializer> inInitializers) {
        for (const Initializer& initializer : inInitializers) {
            if (!mByName.emplace(initializer.mName, &initializer).second) {
                throw InitializerError(fmt::format("The initializer \"{}\" is registered twice.", initializer.mName));
            }
        }
    }

    // Puts the initializer after its dependencies, unless it has a place already. Returns it in its place.
    const Initializer& Place(const Initializer& inInitializer) {
        const auto placed = std::ranges::find(mOrder, inInitializer.mName, &Initializer::mName);
        if (placed != mOrder.end()) {
            return *placed;
        }
        // A name that is still on the path has been reached from itself. With a -> b -> c -> b the
        // path is a, b, c, and the message starts at b: "b -> c -> b".
        if (const auto start = std::ranges::find(mPath, inInitializer.mName); start != mPath.end()) {
            throw InitializerError(fmt::format("Initializers depend on each other: {} -> {}.",
                                               fmt::join(start, mPath.end(), " -> "), *start));
        }

        Initializer initializer = inInitializer;
        mPath.push_back(initializer.mName);
        for (const std::string_view name : initializer.mDependencies) {
            // Waiting is inherited. The flag is set on the copy, so the caller's initializer stays
            // as it was.
            initializer.mWaitsForEventLoop |= Place(FindDependency(name)).mWaitsForEventLoop;
        }
        mPath.pop_back();
        return mOrder.emplace_back(std::move(initializer));
    }

    std::deque<Initializer> TakeOrder() { return std::move(mOrder); }

private:
    const Initializer& FindDependency(std::string_view inName) const {
        const auto found = mByName.find(inName);
        if (found == mByName.end()) {
            throw InitializerError(fmt::format("The initializer \"{}\" depends on \"{}\", which is not registered.",
                                               mPath.back(), inName));
        }
        return *found->second;
    }

    std::map<std::string_view, const Initializer*> mByName;
    std::vector<std::string_view> mPath; // the initializers whose dependencies are being placed
    std::deque<Initializer> mOrder;
};

} // namespace

std::deque<Initializer> OrderInitializers(std::span<const Initializer> inInitializers) {
    Sorter sorter(inInitializers);
    for (const Initializer& initializer : inInitializers) {
        sorter.Place(initializer);
    }
    std::deque<Initializer> order = sorter.TakeOrder();
    // Keeps dependencies first: the flag was passed on to dependents, so nothing in the front part
    // depends on something in the back part.
    std::ranges::stable_partition(order, std::logical_not(), &Initializer::mWaitsForEventLoop);
    return order;
}

} // namespace qelcore::config
