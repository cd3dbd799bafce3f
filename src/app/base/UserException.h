#pragma once

// The framework's silent user-abort: a failed or cancelled step of a sequence throws it to
// end the sequence without a message. Thrown and caught by value.
class CUserException {
public:
    CUserException() = default;
};

// Ends the current sequence silently.
[[noreturn]] inline void AfxThrowUserException()
{
    throw CUserException();
}
