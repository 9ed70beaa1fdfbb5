/*
 * Combines several deferreds into one. create hangs the same handler on each member; each delivery
 * is recorded under a mutex, and the list fires when record returns a verdict. That is the full
 * set of outcomes, or a single result when a flag lets the first success or failure decide.
 */
#include <qelappsupport/corvex/defer_list.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace corvex {

const std::type_info& defer_list_value::value_type() const {
    return typeid(defer_list_value);
}

bool defer_list_value::success() const {
    return std::ranges::all_of(entries, &entry::succeeded);
}

defer_list::defer_list(std::size_t count, const canceller_func& canceller, bool fire_on_first_success,
                       bool fire_on_first_failure, bool swallow_failures)
    : defer(canceller),
      fire_on_first_success(fire_on_first_success),
      fire_on_first_failure(fire_on_first_failure),
      swallow_failures(swallow_failures),
      outcomes(boost::make_shared<defer_list_value>(count)) {}

boost::shared_ptr<defer_list> defer_list::create(const std::vector<defer_ptr>& members, const canceller_func& canceller,
                                                 bool fire_on_first_success, bool fire_on_first_failure,
                                                 bool swallow_failures) {
    boost::shared_ptr<defer_list> list(
        new defer_list(members.size(), canceller, fire_on_first_success, fire_on_first_failure, swallow_failures));
    // No member will ever deliver here, so an empty list fires at once, unless it is to wait for a
    // first success.
    if (members.empty() && !fire_on_first_success) {
        list->callback(list->outcomes);
    }
    for (std::uint32_t index = 0; index < members.size(); ++index) {
        const callback_func deliver = [list, index](const result_ptr& res) {
            return list->on_member_fired(res, index);
        };
        members[index]->addCallbacks("defer_list", deliver, deliver);
    }
    return list;
}

result_ptr defer_list::on_member_fired(const result_ptr& res, std::uint32_t index) {
    const bool succeeded = !res || !res->is_failure();
    if (const result_ptr verdict = record(res, index, succeeded)) {
        // Fired after record has let go of the mutex, so callbacks on the list run without it.
        fire_if_unfired(verdict);
    }
    return !succeeded && swallow_failures ? make_any_value() : res;
}

result_ptr defer_list::record(const result_ptr& res, std::uint32_t index, bool succeeded) {
    const std::lock_guard lock(outcomes_mutex);
    outcomes->entries[index] = {succeeded, res};
    const bool last = ++finished_count == outcomes->entries.size();
    const bool decisive = succeeded ? fire_on_first_success : fire_on_first_failure;
    // The exchange runs only for a last or decisive delivery, and the first of those wins. If
    // index 2 of three succeeds first under fire_on_first_success, the last delivery later finds
    // settled true and yields null.
    if (!(last || decisive) || std::exchange(settled, true)) {
        return nullptr;
    }
    if (!decisive) {
        return outcomes;
    }
    return succeeded ? res : boost::make_shared<FirstError>(res, index);
}

} // namespace corvex
