// A read lease on a file, held by a child process as a file server takes one: any open of
// the file for writing makes the kernel tell the holder to give the lease up, and fails
// with EWOULDBLOCK when it does not wait (O_NONBLOCK). The holder keeps the lease until
// the object ends. Link host_child_process into the test program.
#pragma once

#include <sys/types.h>

#include <string>

namespace hostplatform {
namespace testing {

class ReadLease {
public:
    // Starts the holder; held() tells whether the kernel granted the lease (leases need
    // the file's owner or CAP_LEASE, a file nobody has open for writing, and a file
    // system that takes them), failure() why not.
    explicit ReadLease(const std::string& path);
    ~ReadLease();
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    bool held() const { return held_; }
    const std::string& failure() const { return failure_; }

private:
    pid_t holder_ = -1;
    int release_ = -1;  // closing it ends the holder
    bool held_ = false;
    std::string failure_;
};

}  // namespace testing
}  // namespace hostplatform
