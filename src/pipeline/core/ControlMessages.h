#pragma once

#include "cdb/Message.h"

// The control events of a scan stream: they carry nothing but their kind.

// Starts a scan (control queue).
class CMessageStart : public CMessage {
public:
    static constexpr int kKind = 0;
    int GetKind() const override { return kKind; }
};

// The end of a batch, or of any command stream.
class CMessageEnd : public CMessage {
public:
    static constexpr int kKind = 1;
    int GetKind() const override { return kKind; }
};

class CMessagePageStart : public CMessage {
public:
    static constexpr int kKind = 8;
    int GetKind() const override { return kKind; }
};

// The end of one page's data.
class CMessagePageEnd : public CMessage {
public:
    static constexpr int kKind = 9;
    int GetKind() const override { return kKind; }
};
