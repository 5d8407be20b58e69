/*
 * Runs posted jobs on threads of its own, either one after another or on a growing set of workers.
 * A job passes from post() into a JobQueue, and a thread started through ThreadGroup takes it out
 * and runs it, while jobs still waiting at stop() get their abandon callback instead. Shutdown
 * goes in two steps: stop() wakes the blocked threads, then join_for() waits for them.
 */
#include "runtime/executor.hpp"

#include <pthread.h>

namespace velsor {
namespace {

// Stands for no limit and is compared, not waited with: adding it to the current time inside
// wait_for() would overflow.
constexpr auto kForever = std::chrono::milliseconds::max();

void run_guarded(Job& job) {
    try {
        if (job.run) job.run();
    } catch (...) {
        // A job answers its own call; nothing escapes into the worker.
    }
}

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so leftovers are detached.
ThreadGroup::~ThreadGroup() {
    for (auto& t : m_threads) {
        if (t.joinable()) t.detach();
    }
}

void ThreadGroup::spawn(std::function<void()> body) {
    std::lock_guard lock(m_mutex);
    // Counted before the thread exists, so join_for() cannot see zero while a new thread has yet
    // to start.
    ++m_running;
    m_threads.emplace_back([this, body = std::move(body)] {
        body();
        std::lock_guard done_lock(m_mutex);
        --m_running;
        m_done.notify_all();
    });
}

bool ThreadGroup::join_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    auto finished = [&] { return m_running == 0; };
    bool all = true;
    if (timeout == kForever) m_done.wait(lock, finished);
    else all = m_done.wait_for(lock, timeout, finished);
    std::vector<std::thread> threads = std::move(m_threads);
    m_threads.clear();
    lock.unlock();
    // After a timeout the finished threads are detached too, since the count does not tell which
    // ones ended.
    for (auto& t : threads) {
        if (all) t.join();
        else t.detach();
    }
    return all;
}

bool JobQueue::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopped) {
            m_jobs.push_back(std::move(job));
            m_ready.notify_one();
            return true;
        }
    }
    if (job.abandon) job.abandon();
    return false;
}

void JobQueue::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        dropped.swap(m_jobs);
        m_ready.notify_all();
    }
    // The callbacks run after the lock is released, so one that calls back into this queue does
    // not deadlock.
    for (auto& job : dropped) {
        if (job.abandon) job.abandon();
    }
}

bool JobQueue::take(Job& job, std::chrono::milliseconds idle_limit, bool& timed_out) {
    std::unique_lock lock(m_mutex);
    auto ready = [&] { return m_stopped || !m_jobs.empty(); };
    timed_out = false;
    if (idle_limit == kForever) {
        m_ready.wait(lock, ready);
    } else if (!m_ready.wait_for(lock, idle_limit, ready)) {
        timed_out = true;
        return false;
    }
    if (m_stopped) return false;
    job = std::move(m_jobs.front());
    m_jobs.pop_front();
    return true;
}

size_t JobQueue::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

SerialQueue::SerialQueue(std::string name) : m_name(std::move(name)) {
    m_threads.spawn([this] {
        // Linux accepts at most 15 characters plus the terminator and refuses a longer name.
        pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
        Job job;
        bool timed_out = false;
        while (m_queue.take(job, kForever, timed_out)) {
            run_guarded(job);
            // Frees what the job captured now, not when the next job arrives.
            job = {};
        }
    });
}

SerialQueue::~SerialQueue() {
    stop();
    m_threads.join_for(kForever);
}

bool SerialQueue::post(Job job) { return m_queue.post(std::move(job)); }
void SerialQueue::stop() { m_queue.stop(); }
bool SerialQueue::join_for(std::chrono::milliseconds timeout) { return m_threads.join_for(timeout); }

TaskPool::TaskPool(size_t max_workers) : m_max_workers(max_workers ? max_workers : 1) {}

TaskPool::~TaskPool() {
    stop();
    m_threads.join_for(kForever);
}

bool TaskPool::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            if (job.abandon) job.abandon();
            return false;
        }
        // A new worker whenever none is free, so a task never waits behind a
        // long one while there is room for another thread.
        if (m_idle <= m_queue.waiting() && m_workers < m_max_workers) {
            ++m_workers;
            ++m_idle;
            m_threads.spawn([this] { worker(); });
        }
    }
    // If stop() comes in between, the queue abandons the job and returns false.
    return m_queue.post(std::move(job));
}

void TaskPool::worker() {
    pthread_setname_np(pthread_self(), "velsor-task");
    Job job;
    bool timed_out = false;
    for (;;) {
        bool got = m_queue.take(job, kForever, timed_out);
        if (!got) break;
        {
            std::lock_guard lock(m_mutex);
            --m_idle;
        }
        run_guarded(job);
        job = {};
        std::lock_guard lock(m_mutex);
        ++m_idle;
    }
    std::lock_guard lock(m_mutex);
    --m_idle;
    --m_workers;
}

void TaskPool::stop() {
    {
        // The flag is set before the queue stops, so no later post() starts a worker.
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_queue.stop();
}
bool TaskPool::join_for(std::chrono::milliseconds timeout) { return m_threads.join_for(timeout); }

size_t TaskPool::worker_count() const {
    std::lock_guard lock(m_mutex);
    return m_workers;
}

}  // namespace velsor
