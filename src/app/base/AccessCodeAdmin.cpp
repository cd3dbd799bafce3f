/*
 * Asks for a code twice, compares the entries and hands the code to the table update, which alone
 * touches the file. Each way out sets the message, and each failure leaves before or within that
 * update.
 */
#include "app/base/AccessCodeAdmin.h"

#include "app/base/AccessCodeTable.h"
#include "platform/PasswordPrompt.h"

bool PromptAndSetAccessCode(const std::filesystem::path& tableFile, int role, int inFd, int outFd,
                            std::string& message)
{
    if (!CAccessCodeTable::IsValidRole(role)) {
        message = "The role must be 1, 3, 4, 5 or 6.";
        return false;
    }
    const auto code = platform::PromptWithoutEcho("New access code for role " + std::to_string(role) + ": ", inFd, outFd);
    if (!code) {
        message = "No code was entered; the access codes are unchanged.";
        return false;
    }
    const auto again = platform::PromptWithoutEcho("Repeat the access code: ", inFd, outFd);
    // Codes are compared in upper case because they are stored that way: "abC1" and "ABc1" count
    // as the same entry.
    if (!again || CAccessCodeTable::UpperCase(*again) != CAccessCodeTable::UpperCase(*code)) {
        message = "The two entries differ; the access codes are unchanged.";
        return false;
    }
    std::string whyNot;
    // The code goes in as typed; SetCode converts it to upper case and checks its characters and
    // length, so an unusable code is refused only here.
    if (!UpdateAccessCodeFile(
            tableFile, [&](CAccessCodeTable& t, std::string& w) { return t.SetCode(*code, role, w); }, whyNot)) {
        message = "The access codes are unchanged: " + whyNot + ".";
        return false;
    }
    message = "The access code of role " + std::to_string(role) + " is stored in " + tableFile.string() + ".";
    return true;
}
