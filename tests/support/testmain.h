#pragma once
// QTEST_GUILESS_MAIN for suites whose test program runs the phone page's
// web server. Under Wine such a program sometimes does not end after its
// last test: its main thread waits forever in the system's teardown
// (freeing a thread-local slot, after another thread was stopped in the
// middle of its own end). Everything the suite checks has run and every
// object of the test has been destroyed by then, so on Windows the program
// ends there with the tests' result, without the system's teardown.

#include <QCoreApplication>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace bv::test {

inline int endTestProgram(int result)
{
#ifdef Q_OS_WIN
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), UINT(result));
#endif
    return result;
}

} // namespace bv::test

#define BV_TEST_GUILESS_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                                     \
    {                                                                                                    \
        int result = 0;                                                                                  \
        {                                                                                                \
            QCoreApplication app(argc, argv);                                                            \
            TestObject tc;                                                                               \
            QTEST_SET_MAIN_SOURCE_PATH                                                                   \
            result = QTest::qExec(&tc, argc, argv);                                                      \
        }                                                                                                \
        return bv::test::endTestProgram(result);                                                         \
    }
