/*
 * Checks that runOnWorkerThread runs jobs on the global thread pool, resumes the awaiting
 * coroutine on the thread it came from and hands it the job's exception.
 */
#include "core/worker_thread.h"
#include "test_loop.h"

#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(WorkerThread, JobsShareThePoolAndResumeTheCallerOnItsThread)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int previousMax = pool->maxThreadCount();
    // The pool is shared by the whole process, so the old limit is put back after the run.
    pool->setMaxThreadCount(2);
    QMutex mutex;
    QSet<QThread *> threads;
    QThread *const caller = QThread::currentThread();
    int resumedHere = 0;
    auto job = [&]() -> QCoro::Task<> {
        const std::function<void()> work = [&] {
            // Keeps a thread busy long enough for jobs to overlap.
            QThread::msleep(10);
            const QMutexLocker lock(&mutex);
            threads.insert(QThread::currentThread());
        };
        co_await runOnWorkerThread(work);
        resumedHere += QThread::currentThread() == caller;
    };
    auto all = [&]() -> QCoro::Task<> {
        // Tasks start when created, so all six are under way before the first is awaited; awaiting
        // each one as it is made would run them singly.
        std::vector<QCoro::Task<>> jobs;
        for (int i = 0; i < 6; ++i)
            jobs.push_back(job());
        for (auto &running : jobs)
            co_await std::move(running);
    };
    runTask(all());
    pool->setMaxThreadCount(previousMax);
    EXPECT_LE(threads.size(), 2) << "six jobs, no more threads than the pool allows";
    EXPECT_FALSE(threads.contains(caller));
    EXPECT_EQ(resumedHere, 6);
}

TEST(WorkerThread, AFailureOfTheJobReachesTheCaller)
{
    const std::function<void()> work = [] { throw std::runtime_error("hash failed"); };
    try {
        runTask(runOnWorkerThread(work));
        FAIL() << "expected the job's failure";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "hash failed");
    }
}
