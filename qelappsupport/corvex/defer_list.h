// A deferred that waits for several others and delivers their outcomes together.
#pragma once

#include <qelappsupport/corvex/defer.h>
#include <qelcore/Export.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace corvex {

// The outcomes of all members, in the members' order.
class QEL_EXPORT defer_list_value final : public value {
public:
    struct entry {
        bool succeeded = false;
        result_ptr outcome;
    };

    explicit defer_list_value(std::size_t count) : entries(count) {}

    const std::type_info& value_type() const override;

    // Whether no member failed.
    bool success() const;

    std::vector<entry> entries;
};

// How a list fails at its first failed member. The error code is -1.
class QEL_EXPORT FirstError final : public errcode_failure {
public:
    FirstError(result_ptr member_failure, std::uint32_t member_index)
        : errcode_failure(-1), member_failure(std::move(member_failure)), member_index(member_index) {}

    const result_ptr member_failure;
    const std::uint32_t member_index;
};

// Thread-safe. Its pending members keep it alive; it does not keep them, and never stops one.
class QEL_EXPORT defer_list final : public defer {
public:
    // The list fires with a defer_list_value once all members have delivered, or earlier if asked to: with the first
    // successful member's own result, or with a FirstError. A member's chain goes on with its own outcome, unless
    // `swallow_failures` replaces a failure by an empty value.
    static boost::shared_ptr<defer_list> create(const std::vector<defer_ptr>& members, const canceller_func& canceller,
                                                bool fire_on_first_success, bool fire_on_first_failure,
                                                bool swallow_failures);

private:
    defer_list(std::size_t count, const canceller_func& canceller, bool fire_on_first_success,
               bool fire_on_first_failure, bool swallow_failures);

    result_ptr on_member_fired(const result_ptr& res, std::uint32_t index);

    // What the list fires with, if this outcome settles it; otherwise null.
    result_ptr record(const result_ptr& res, std::uint32_t index, bool succeeded);

    const bool fire_on_first_success;
    const bool fire_on_first_failure;
    const bool swallow_failures;

    std::mutex outcomes_mutex; // Guards all below, until the complete outcomes are handed on.
    const boost::shared_ptr<defer_list_value> outcomes;
    std::size_t finished_count = 0;
    bool settled = false;
};

} // namespace corvex
