#pragma once

#include <filesystem>
#include <string>

// The administrator's entry of an access code, behind the tool's command-line option: asks for
// the code twice without echo (PasswordPrompt.h) and, when both entries agree, gives it the
// role in the table file (UpdateAccessCodeFile: an existing code keeps its place, a new one is
// appended). message tells the administrator what happened, success or not; the code itself
// never appears in it.
bool PromptAndSetAccessCode(const std::filesystem::path& tableFile, int role, int inFd, int outFd,
                            std::string& message);
