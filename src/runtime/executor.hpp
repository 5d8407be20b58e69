#pragma once
// The program's own small run time: serial queues (work runs one job at a time
// in the order it was posted) and a task pool that starts a worker whenever
// every worker is busy, up to a limit.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velsor {

struct Job {
    std::function<void()> run;
    // Called instead of run() when the job is dropped at shutdown; may be empty.
    std::function<void()> abandon;
};

// Counts the threads of a queue or pool that are still running, so that the
// exit can wait for them with a bound.
class ThreadGroup {
public:
    ~ThreadGroup();
    void spawn(std::function<void()> body);
    // Joins every thread that ends within `timeout`; false (and the others are
    // detached) when some are still running then.
    bool join_for(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    size_t m_running = 0;
};

class JobQueue {
public:
    bool post(Job job);  // false once stop() has been called (the job is then abandoned)
    // Stops taking jobs; the waiting ones are abandoned; running ones finish.
    void stop();
    // Blocks until a job is there (true) or the queue has stopped (false).
    bool take(Job& job, std::chrono::milliseconds idle_limit, bool& timed_out);
    size_t waiting() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_stopped = false;
};

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    bool post(Job job);
    void stop();
    bool join_for(std::chrono::milliseconds timeout);

private:
    JobQueue m_queue;
    ThreadGroup m_threads;
    std::string m_name;
};

class TaskPool {
public:
    explicit TaskPool(size_t max_workers);
    ~TaskPool();
    bool post(Job job);
    void stop();
    bool join_for(std::chrono::milliseconds timeout);
    size_t worker_count() const;

private:
    void worker();

    JobQueue m_queue;
    ThreadGroup m_threads;
    mutable std::mutex m_mutex;
    size_t m_max_workers;
    size_t m_workers = 0;
    size_t m_idle = 0;
    bool m_stopped = false;  // no new workers once the pool stops
};

}  // namespace velsor
