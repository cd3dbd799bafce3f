#pragma once

// Base of everything that can travel through a message queue of the scan pipeline.
class CMessage {
public:
    virtual ~CMessage() = default;
    virtual int GetKind() const = 0;

protected:
    CMessage() = default;
    CMessage(const CMessage&) = default;
    CMessage& operator=(const CMessage&) = default;
};
