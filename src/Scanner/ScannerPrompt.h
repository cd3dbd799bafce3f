#pragma once

#include <string>

// The message boxes of the scanner's restart sequences. The dialog that starts a sequence
// supplies them; the scanner object has no windows of its own.
class IScannerPrompt {
public:
    // Shows the text and returns when the user has acknowledged it.
    virtual void Acknowledge(const std::string& text) = 0;
    // Shows the message text of a failed command.
    virtual void ShowError(const std::string& text) = 0;

protected:
    ~IScannerPrompt() = default;
};
