#pragma once

#include <string>

// Where the scanner's progress texts go while an operation runs: the scan pipeline's status
// queue implements it. The scanner also logs every text it posts.
class IStatusSink {
public:
    virtual void PostStatus(const std::string& text) = 0;

protected:
    ~IStatusSink() = default;
};
