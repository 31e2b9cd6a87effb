// A fresh folder for a race between writers of one file: in memory (the tmpfs at
// /dev/shm) where there is one, so that no write waits for a disk and the race comes
// round thousands of times a second; else under $TMPDIR or /tmp. Removed with its files
// (not its subfolders) at the end.
#pragma once

#include <dirent.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace hostplatform {
namespace testing {

class MemoryFolder {
public:
    MemoryFolder() {
        struct statfs fs;
        const char* tmp = std::getenv("TMPDIR");
        std::string base = statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC ? "/dev/shm"
                           : tmp != nullptr && *tmp != '\0'                          ? tmp
                                                                                     : "/tmp";
        std::string name = base + "/race-XXXXXX";
        if (mkdtemp(&name[0]) != nullptr) path_ = name;
    }
    ~MemoryFolder() {
        if (path_.empty()) return;
        if (DIR* dir = opendir(path_.c_str())) {
            while (const dirent* e = readdir(dir)) unlink((path_ + "/" + e->d_name).c_str());
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testing
}  // namespace hostplatform
