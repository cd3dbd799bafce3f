#include "app/base/KeyFile.h"

#include "app/base/AccessCodeTable.h"
#include "app/base/Log.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsPrivateCodeFile(const struct stat& st, uid_t user, std::string& whyNot)
{
    if (!S_ISREG(st.st_mode)) {
        whyNot = "it is not a plain file";
        return false;
    }
    if (st.st_uid == user && user != 0) {
        if ((st.st_mode & 077) != 0) {
            whyNot = "others can read or change it";
            return false;
        }
        return true;
    }
    if (st.st_uid != 0) {
        whyNot = "it belongs to another user";
        return false;
    }
    if ((st.st_mode & (S_IRWXO | S_IWGRP)) != 0) {
        whyNot = "others can read or change it";
        return false;
    }
    return true;
}

std::vector<std::filesystem::path> KeyFileCandidates(const std::filesystem::path& programPath)
{
    std::vector<std::filesystem::path> out;
    if (programPath.empty())
        return out;
    out.emplace_back(programPath.string() + ".KEY");
    out.push_back(CAccessCodeTable::ConfigurationFolder() / (programPath.filename().string() + ".KEY"));
    return out;
}

std::filesystem::path CurrentProgramPath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::filesystem::path(std::string(buf, static_cast<std::size_t>(n))) : std::filesystem::path();
}

std::string ReadKeyFileText(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& file : candidates) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st{};
        std::string whyNot;
        if (::fstat(fd, &st) != 0 || !IsPrivateCodeFile(st, ::geteuid(), whyNot)) {
            ::close(fd);
            LogPrintf("Key file %s ignored: %s\n", file.c_str(), whyNot.c_str());
            continue;
        }
        std::string text;
        char buf[256];
        ssize_t n;
        while (text.find('\n') == std::string::npos && text.size() < 4096 &&
               ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        const auto end = text.find('\n');
        if (end != std::string::npos)
            text.erase(end);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }
    return {};
}

bool ProfileMayHoldCode(const std::filesystem::path& profileFile)
{
    struct stat st{};
    if (::stat(profileFile.c_str(), &st) != 0)
        return true;
    std::string whyNot;
    if (IsPrivateCodeFile(st, ::geteuid(), whyNot))
        return true;
    LogPrintf("Access code in %s ignored: %s\n", profileFile.c_str(), whyNot.c_str());
    return false;
}
