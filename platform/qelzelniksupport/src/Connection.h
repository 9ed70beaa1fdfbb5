// The operating system's way to another application.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace qelzelniksupport {

inline constexpr std::string_view kTraceCategory = "qelzelniksupport";

struct Request {
    std::string mDestination;
    std::string mMessageType;
    std::string mRequestID;
    std::string mJSON;
};

struct Answer {
    std::string mMessageType;
    std::string mJSON;
    std::string mError; // empty on success
};

// Runs on the connection's thread, and must neither block nor throw.
using AnswerHandler = std::function<void(Answer)>;

// Connects when there is something to send, and again after the bus has gone. Thread-safe.
class Connection {
public:
    Connection();

    // Drops the handlers of unanswered requests. Does not wait long, whatever the bus does.
    ~Connection();

    // If this returns true, the handler is called at most once; otherwise never.
    bool Send(Request inRequest, AnswerHandler inHandler);

private:
    class Loop;

    const std::shared_ptr<Loop> mLoop; // shared with the thread, which may outlive this object
    std::thread mThread;
};

} // namespace qelzelniksupport
