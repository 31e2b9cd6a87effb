/*
 * ReadLease takes a read lease on a file in a forked holder process. The holder reports 0 or an
 * errno over one pipe, and the constructor sets either held_ or failure_ from that report. The
 * holder keeps the lease until the other pipe is closed, which the destructor does before reaping
 * it.
 */
#include <hostplatform/testing/ReadLease.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hostplatform {
namespace testing {

ReadLease::ReadLease(const std::string& path) {
    int report[2], release[2];
    if (pipe(report) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (pipe(release) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return;
    }
    holder_ = fork();
    if (holder_ == 0) {
        close(report[0]);
        close(release[1]);
        // The notice that someone opens the file for writing arrives as SIGIO, which
        // would end the holder; the lease stays held all the same.
        signal(SIGIO, SIG_IGN);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int error = 0;
        // The error is 0 only when both the open and the lease succeed.
        if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) error = errno;
        if (write(report[1], &error, sizeof error) != sizeof error) _exit(1);
        char c;
        // Blocks until the parent closes its end (EOF), retrying when a signal interrupts the
        // read.
        while (read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(report[1]);
    close(release[0]);
    release_ = release[1];
    int error = 0;
    if (holder_ < 0) {
        failure_ = std::string("fork: ") + std::strerror(errno);
    } else if (read(report[0], &error, sizeof error) != sizeof error) {
        failure_ = "the holder ended before it reported";
    } else if (error != 0) {
        failure_ = std::string("F_SETLEASE: ") + std::strerror(error);
    } else {
        held_ = true;
    }
    close(report[0]);
}

// Closing the release pipe first is what ends the holder's read. Waiting before closing it would
// block forever.
ReadLease::~ReadLease() {
    if (release_ >= 0) close(release_);
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
}

}  // namespace testing
}  // namespace hostplatform
