// What the progress model posts to messaging stations. Each message is delivered on the main thread and keeps alive
// what it names; by then the item or category may have changed again.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressTypes.h>
#include <qelcore/Export.h>
#include <qelcore/messaging/Message.h>
#include <qelcore/string/String.h>

#include <utility>

namespace qelappsupport::utility {

// On the station of the item.

struct QEL_EXPORT ProgressItemValueChangedMessage : qelcore::messaging::MessageImpl<ProgressItemValueChangedMessage> {
    ProgressItemValueChangedMessage(ProgressItemP inProgressItem, qelcore::UTF16String inStatusMessage)
        : mProgressItem(std::move(inProgressItem)), mStatusMessage(std::move(inStatusMessage)) {}

    ProgressItemP mProgressItem;
    qelcore::UTF16String mStatusMessage;
};

struct QEL_EXPORT ProgressItemTitleChangedMessage : qelcore::messaging::MessageImpl<ProgressItemTitleChangedMessage> {
    ProgressItemTitleChangedMessage(ProgressItemP inProgressItem, qelcore::UTF16String inTitle)
        : mProgressItem(std::move(inProgressItem)), mTitle(std::move(inTitle)) {}

    ProgressItemP mProgressItem;
    qelcore::UTF16String mTitle;
};

// Reports the request, whatever the job answers.
struct QEL_EXPORT ProgressItemCancelledMessage : qelcore::messaging::MessageImpl<ProgressItemCancelledMessage> {
    explicit ProgressItemCancelledMessage(ProgressItemP inProgressItem) : mProgressItem(std::move(inProgressItem)) {}

    ProgressItemP mProgressItem;
};

// Reports the state that was requested, whatever the job makes of it.
struct QEL_EXPORT ProgressItemPauseResumeMessage : qelcore::messaging::MessageImpl<ProgressItemPauseResumeMessage> {
    ProgressItemPauseResumeMessage(ProgressItemP inProgressItem, ProgressState inProgressState)
        : mProgressItem(std::move(inProgressItem)), mProgressState(inProgressState) {}

    ProgressItemP mProgressItem;
    ProgressState mProgressState;
};

// On the station of the container.

struct QEL_EXPORT ProgressCategoryAddedMessage : qelcore::messaging::MessageImpl<ProgressCategoryAddedMessage> {
    explicit ProgressCategoryAddedMessage(ProgressCategoryP inProgressCategory)
        : mProgressCategory(std::move(inProgressCategory)) {}

    ProgressCategoryP mProgressCategory;
};

struct QEL_EXPORT ProgressCategoryRemovedMessage : qelcore::messaging::MessageImpl<ProgressCategoryRemovedMessage> {
    explicit ProgressCategoryRemovedMessage(ProgressCategoryP inProgressCategory)
        : mProgressCategory(std::move(inProgressCategory)) {}

    ProgressCategoryP mProgressCategory;
};

struct QEL_EXPORT ProgressItemAddedMessage : qelcore::messaging::MessageImpl<ProgressItemAddedMessage> {
    ProgressItemAddedMessage(ProgressCategoryP inProgressCategory, ProgressItemP inProgressItem)
        : mProgressCategory(std::move(inProgressCategory)), mProgressItem(std::move(inProgressItem)) {}

    ProgressCategoryP mProgressCategory;
    ProgressItemP mProgressItem;
};

struct QEL_EXPORT ProgressItemRemovedMessage : qelcore::messaging::MessageImpl<ProgressItemRemovedMessage> {
    ProgressItemRemovedMessage(ProgressCategoryP inProgressCategory, ProgressItemP inProgressItem)
        : mProgressCategory(std::move(inProgressCategory)), mProgressItem(std::move(inProgressItem)) {}

    ProgressCategoryP mProgressCategory;
    ProgressItemP mProgressItem;
};

} // namespace qelappsupport::utility
