#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// A private runtime folder for the driver sockets and lock files of one benchmark; this
// process and any daemon it starts both find it through XDG_RUNTIME_DIR.
struct RuntimeFolder {
    RuntimeFolder()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "korvo-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()))
            path = templ;
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    std::string path;
};
