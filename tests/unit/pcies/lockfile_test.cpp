// Who holds a sub-device, on the real POSIX platform: the lock file in /tmp (never through a
// link, locked per open file description) and the in-process table of held sub-devices.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "links/pcies/pcies_lockfile.h"
#include "platform/platform.h"

namespace {

using namespace tamlo::pcies;

// Lock files of device numbers no test elsewhere uses; each test its own, since ctest runs them
// side by side.
constexpr uint32_t kId = 241;

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LockFileTest : public ::testing::Test {
protected:
    void use(uint32_t id) {
        GTEST_FLAG_SET(death_test_style, "fast");
        id_ = id;
        for (uint32_t half : {0u, 1u}) ::unlink(lock_file_path(id_, half).c_str());
    }
    void TearDown() override {
        for (int fd : fds) tamlo::platform::get().close(fd);
        for (uint32_t half : {0u, 1u}) ::unlink(lock_file_path(id_, half).c_str());
    }
    std::vector<int> fds;
    uint32_t id_ = kId;
};

TEST_F(LockFileTest, HoldsTheFileAndSaysWho) {
    use(kId);
    EXPECT_EQ(lock_file_path(kId, 1), "/tmp/fenrik_dev241-1.lock");
    fds.push_back(take_lock_file(kId, 1));
    ASSERT_GE(fds.back(), 0);
    EXPECT_EQ(file_text(lock_file_path(kId, 1)), "Fenrik device 241:1 is locked.\n");
}

TEST_F(LockFileTest, AnotherProcessIsTurnedAwayEvenAfterAnotherDescriptorCloses) {
    use(kId + 1);
    fds.push_back(take_lock_file(id_, 0));
    // Closing some other descriptor of the same file must not drop the lock (a process-wide
    // record lock would be gone now).
    const int other = ::open(lock_file_path(id_, 0).c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ::close(other);
    EXPECT_EXIT(take_lock_file(id_, 0), ::testing::ExitedWithCode(1),
                "Another instance using the sdr242.0 is running.");
    // The other half is free.
    fds.push_back(take_lock_file(id_, 1));
}

TEST_F(LockFileTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    use(kId + 2);
    const std::string target = "/tmp/fenrik_lock_target_243";
    ::unlink(target.c_str());
    ASSERT_EQ(::symlink(target.c_str(), lock_file_path(id_, 0).c_str()), 0);
    EXPECT_EXIT(take_lock_file(id_, 0), ::testing::ExitedWithCode(1), "open lock file failed: ");
    EXPECT_NE(::access(target.c_str(), F_OK), 0) << "the link's target was created";
    ::unlink(target.c_str());
}

TEST(SubdeviceClaims, OnePerProcessAndFreedOnRelease) {
    // In-process only: no file, so the device number may repeat.
    ASSERT_TRUE(claim_subdevice(kId, 0));
    EXPECT_FALSE(claim_subdevice(kId, 0));
    EXPECT_TRUE(claim_subdevice(kId, 1));
    // A forked child does not hold its parent's sub-devices.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(claim_subdevice(kId, 0) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    release_subdevice(kId, 0);
    release_subdevice(kId, 1);
    EXPECT_TRUE(claim_subdevice(kId, 0));
    release_subdevice(kId, 0);
}

}  // namespace
