#pragma once

// A full disk for the tests: a child process whose files may not grow past a limit stands in for it.

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace io_testing {

// Runs body() in a child process whose files may not grow past `limit` bytes and stores the value it
// returns, which is the child's exit code (keep it below 256). The size-limit signal is ignored, as a
// full disk raises none: a write past the limit fails with EFBIG instead. The body runs without the
// test framework's checks; fails when the child could not start or a signal ended it.
template <class Body>
testing::AssertionResult RunWithFileSizeLimit(rlim_t limit, Body body, int* exitCode) {
    const pid_t child = fork();
    if (child < 0)
        return testing::AssertionFailure() << "no child process";
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit sizeLimit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &sizeLimit);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return testing::AssertionFailure() << "child not waited for";
    if (!WIFEXITED(status))
        return testing::AssertionFailure()
               << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    *exitCode = WEXITSTATUS(status);
    return testing::AssertionSuccess();
}

} // namespace io_testing
