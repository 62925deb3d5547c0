// pool.cpp: the conversion of the files of a run (run4files), on a pool of
// worker threads, with the copies committed in batches. The screens' "Start
// Conversion" and the batch mode both run it; what the user sees of it is
// in run.cpp (run4show, run4refuse, run4done, run4poll).
//
// Order. Everything the user sees, and every name given, follows the order
// of the directory search. The program's thread takes the files from the
// search one after another, creates each copy as a staged file (dosfile.h:
// the name is checked now, nothing of it exists until it is given; a copy
// refused here is never converted) and queues the file for the workers,
// which take up to `jobs` files at once. A worker opens the source and
// converts it into the copy. The program's thread retires the files
// strictly in order: it waits for the first file not yet retired, whatever
// finished before it, and only then shows it, its refusal or its failure.
//
// Batches. A retired copy is complete but has no name yet. Copies are
// committed a batch at a time, on a thread of its own while the workers go
// on with the next files: the data of all of them with one commit
// (dos4commit_files: data syncs issued together), then each is given its
// name, in order, by a link that never replaces a file, and the folder is
// committed once. A copy therefore takes its name only after all of its
// bytes are on disk: a power cut or a kill leaves no name standing for a
// copy cut short. The committing thread stops naming at the first copy that
// cannot have its name; that one and the rest of its batch are named (or
// refused, with the advice window) by the program's thread, which reports
// every copy of the batch in order once the committing thread is through.
// A batch is committed when it holds run4batch_files copies or batch4bytes
// bytes, when its first copy has waited batch4wait, before anything is shown
// about a later file (so that the copies before a refusal or a failure have
// their names first), when the directory search has no more files (so that
// only the files still in flight wait for the last commit), and at the end
// of the run.
//
// Stopping. Ctrl-C at the advice window, or during the run (run4poll), stops
// the run: the copies retired so far are committed and named, every later
// one is discarded unnamed. A failure that ends the program (a source that
// cannot be opened or read, a full disk) first names the copies before it,
// then stops the workers and reports through cb.
//
// Threads that cannot be started. The run goes on with the workers that
// did start; when none did, the program's thread converts each file itself
// when it comes to it, and when the committing thread cannot be started,
// the program's thread commits and names the batch itself.
//
// Creates. The copies are created on the program's thread, one at a time:
// creates in one folder from many threads at once wait on each other inside
// the file system (the folder's lookups and its inode allocation), and with
// 8 workers creating, a create took 15 to 20 times as long as alone, so that
// the workers spent more time creating than converting. One create at a time
// costs the program's thread a few microseconds a file.
//
// What is safe on a worker, and why. A worker touches only: the conversion
// table (read only for the whole run; indexed before the first file is
// queued), its own IO4 and OUT4 and their buffers (allocated once when the
// worker starts), the files of its job through the platform calls that
// dosfile.h allows on several threads at once (dos4open, dos4read,
// dos4write, dos4commit_start, dos4close of its source: the name
// lookup and the list of staged files are locked inside), and the job
// record, whose result it hands back under the pool's lock.
// The committing thread touches only the handles and the job records of its
// batch (dos4commit_files, dos4publish_committed, dos4commit_names and
// dos4close of the copies it named) and the results it hands back when it
// is joined. Everything else stays on the program's thread: the engine
// context cb and every error report, the window library and the screen, the
// directory search, what the user is told of each copy and the closing of
// every other file. The engine is single-threaded by design: no worker ever
// calls it.
//
// Memory is bounded whatever the files' sizes: each worker converts through
// its window and output buffer, a copy goes to its staged file as it is
// made, and at most ahead4per_worker files per worker are queued ahead of
// the one awaited.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "recaster/recaster.h"

int16_t run4jobs = 0;
int32_t run4batch_files = 256;
int32_t run4thread_starts = -1;

namespace
{
using clock4 = std::chrono::steady_clock;

constexpr uint64_t batch4bytes = 64ull << 20;          // bytes in a batch, at most
constexpr std::chrono::milliseconds batch4wait{500};   // the longest a copy waits for its name
constexpr std::chrono::milliseconds poll4interval{20}; // the program's thread looks around
constexpr int32_t ahead4per_worker = 4; // files queued ahead of the awaited one, per worker
constexpr int32_t out4buffer_size = 65536;
constexpr int16_t jobs4default_max = 8;

// One file of the run.
struct JOB
{
    std::string name;     // as the search found it (DOS side)
    std::string in_path;  // the source: the pattern's directory and the name
    std::string out_path; // the copy: the destination and the name
    int32_t number = 0;   // 1, 2, 3 ... in the order of the search
    uint16_t in_mode = 0; // how the source is opened and the copy created
    uint16_t out_mode = 0;
    int16_t in = -1;     // the source's handle
    int16_t out = -1;    // the staged copy's handle
    int16_t refused = 0; // the copy could not be created: the DOS error
    int16_t no_open = 0; // the source could not be opened: the DOS error
    // Results of the worker:
    int16_t failure = 0; // 0; the reader's or the writer's error
    bool failed_reading = false;
    bool no_memory = false; // the worker had no room for its buffers
    uint32_t bytes = 0;     // bytes of the copy
    bool done = false;      // under POOL4::lock: the worker is through with it
};

struct POOL4
{
    std::mutex lock;
    std::condition_variable work;     // workers wait here for a queued file
    std::condition_variable finished; // the program's thread waits here for one done
    std::deque<JOB*> queue;           // files to convert, in order
    bool closing = false;             // no more files: workers end
    std::atomic<bool> discard{false}; // queued files are left unconverted
    std::vector<pthread_t> workers;   // the workers that started
};

// A worker's part of one file whose copy could be created (a copy refused
// is never converted): the source opened, the conversion into the copy, and
// the start of its way to the disk.
void convert_job(JOB* job, IO4* reader, char* buffer)
{
    if (job->refused != 0) return;
    const int16_t out = job->out;
    const int16_t in = dos4open(job->in_path.c_str(), job->in_mode);
    if (in < 0)
    {
        job->no_open = static_cast<int16_t>(-in);
        return;
    }
    job->in = in;
    if (buffer == nullptr || io4start(reader, in, &convert) < 0)
    {
        job->no_memory = true;
        return;
    }
    OUT4 copy;
    out4start(&copy, out, buffer, out4buffer_size);
    job->failure = convert4run(&convert, reader, &copy);
    job->failed_reading = job->failure != 0 && job->failure == reader->error;
    job->bytes = copy.written;
    dos4close(in); // read through: only the copy goes on
    job->in = -1;
    if (job->failure == 0) dos4commit_start(out);
}

// Converts a file taken from the queue (unless the run is being stopped)
// and hands it back.
void job_run(POOL4* pool, JOB* job, IO4* reader, char* buffer)
{
    if (!pool->discard.load(std::memory_order_relaxed)) convert_job(job, reader, buffer);
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        job->done = true;
    }
    pool->finished.notify_all();
}

// A worker: its reader and output buffer, then queued files until the
// queue closes.
void* worker(void* arg)
{
    POOL4* pool = static_cast<POOL4*>(arg);
    IO4 reader{};
    reader.cancel = &pool->discard; // a stopped run leaves a long file at once
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[out4buffer_size]);
    for (;;)
    {
        JOB* job;
        {
            std::unique_lock<std::mutex> guard(pool->lock);
            pool->work.wait(guard, [pool] { return pool->closing || !pool->queue.empty(); });
            if (pool->queue.empty()) break;
            job = pool->queue.front();
            pool->queue.pop_front();
        }
        job_run(pool, job, &reader, buffer.get());
    }
    io4release(&reader);
    return nullptr;
}

// Starts a thread of the run: 0, or the system's error number (the run then
// goes on without it). run4thread_starts, when not negative, is how many
// more starts succeed.
int thread_start(pthread_t* thread, void* (*main)(void*), void* arg)
{
    if (run4thread_starts == 0) return EAGAIN;
    if (run4thread_starts > 0) run4thread_starts--;
    return pthread_create(thread, nullptr, main, arg);
}

// The run's state on the program's thread.
struct RUN4STATE
{
    RUN4* run;
    POOL4 pool;
    std::deque<std::unique_ptr<JOB>> ahead;  // dispatched, not retired, in order
    std::vector<std::unique_ptr<JOB>> batch; // retired copies waiting for their names
    // The batch being committed meanwhile, by a thread of its own, and the
    // results of its commit; reported once the thread is through.
    std::vector<std::unique_ptr<JOB>> committing;
    std::vector<int16_t> handles, results;
    size_t named_ahead = 0; // copies of committing that the committing thread named
    bool sending = false;   // committing holds a batch not yet reported
    bool committer = false; // ... whose thread is running
    pthread_t committer_thread{};
    std::atomic<bool> committed{false};
    // The program's own reader and buffer, for when no worker started.
    IO4 reader{};
    std::unique_ptr<char[]> buffer;
    uint64_t batch_bytes = 0;
    clock4::time_point batch_since;
    int32_t batch_max = 1;
    bool stopped = false; // Ctrl-C: nothing more is retired or dispatched
    bool naming = true;   // names may be given (not after Ctrl-C at the advice)
};

void pool_stop(RUN4STATE* s)
{
    s->pool.discard = true;
    {
        std::lock_guard<std::mutex> guard(s->pool.lock);
        s->pool.closing = true;
    }
    s->pool.work.notify_all();
    for (pthread_t t : s->pool.workers)
        pthread_join(t, nullptr);
    s->pool.workers.clear();
}

void job_close(JOB* job)
{
    if (job->in >= 0) dos4close(job->in);
    if (job->out >= 0) dos4close(job->out); // a copy without its name is discarded
    job->in = job->out = -1;
}

// The committing thread's part of a batch: the data of every copy on disk,
// then the names, in order, up to the first copy that cannot have its name
// (left with the rest to the program's thread, which shows the refusal
// first), the folder committed, and the copies named closed.
void batch_write(RUN4STATE* s)
{
    dos4commit_files(s->handles.data(), s->results.data(), static_cast<int32_t>(s->handles.size()));
    size_t named = 0;
    while (named < s->committing.size() && s->results[named] == 0)
    {
        const int16_t rc = dos4publish_committed(s->handles[named]);
        if (rc != 0)
        {
            s->results[named] = rc;
            break;
        }
        named++;
    }
    if (named > 0) dos4commit_names(s->committing[named - 1]->out_path.c_str());
    for (size_t i = 0; i < named; i++)
    {
        dos4close(s->committing[i]->out);
        s->committing[i]->out = -1;
    }
    s->named_ahead = named;
}

void* committer_main(void* arg)
{
    RUN4STATE* s = static_cast<RUN4STATE*>(arg);
    batch_write(s);
    s->committed = true;
    return nullptr;
}

// Reports the copies of the batch whose commit has been under way, in
// order, once it is through: those the committing thread named, then the
// rest, named here one by one (a refusal shown before the next is named),
// and their folder committed.
void batch_name(RUN4STATE* s)
{
    if (!s->sending) return;
    if (s->committer) pthread_join(s->committer_thread, nullptr);
    s->sending = s->committer = false;
    const JOB* named = nullptr; // the last copy named here
    for (size_t i = 0; i < s->committing.size(); i++)
    {
        JOB* job = s->committing[i].get();
        if (i < s->named_ahead)
        {
            s->run->converted++;
            run4done(s->run, job->name.c_str(), job->out_path.c_str());
        }
        else if (s->naming)
        {
            const int16_t rc = s->results[i] < 0 ? s->results[i] : dos4publish_committed(job->out);
            if (rc == 0)
            {
                named = job;
                s->run->converted++;
                run4done(s->run, job->name.c_str(), job->out_path.c_str());
            }
            else
            {
                s->run->refused++;
                if (rc == -dos4file_exists) s->run->refused_existing++;
                run4show(s->run, job->name.c_str(), job->number);
                if (run4refuse(s->run, job->name.c_str(), job->out_path.c_str(),
                               static_cast<int16_t>(-rc)))
                {
                    s->stopped = true;
                    s->naming = false;
                }
            }
        }
        job_close(job);
    }
    if (named) dos4commit_names(named->out_path.c_str());
    s->committing.clear();
}

// Starts the commit of the batch on a thread of its own, so that the
// workers go on converting meanwhile; the batch before it is named first.
void batch_send(RUN4STATE* s)
{
    batch_name(s);
    if (s->batch.empty() || !s->naming) return;
    s->committing = std::move(s->batch);
    s->batch.clear();
    s->batch_bytes = 0;
    s->handles.clear();
    for (const auto& job : s->committing)
        s->handles.push_back(job->out);
    s->results.assign(s->handles.size(), 0);
    s->named_ahead = 0;
    s->committed = false;
    s->sending = true;
    s->committer = thread_start(&s->committer_thread, committer_main, s) == 0;
    if (!s->committer) committer_main(s); // no thread: the commit is done here
}

// Commits and names every copy retired so far.
void batch_commit(RUN4STATE* s)
{
    batch_send(s);
    batch_name(s);
}

// A failure that ends the program: the copies before it are named first,
// the workers stopped, then the report (which ends the program).
[[noreturn]] void run_fail(RUN4STATE* s, JOB* job)
{
    batch_commit(s);
    pool_stop(s);
    if (job->no_memory)
        e4(&cb, e4memory, nullptr);
    else if (job->no_open != 0)
        e4describe(&cb, e4open, "File Name:", job->in_path.c_str(), nullptr);
    else if (job->failure == io4underflow)
        run4unexpected(s->run);
    else if (job->failed_reading)
        e4describe(&cb, e4read, "File Name:", job->in_path.c_str(), nullptr);
    else
        e4(&cb, e4write, job->out_path.c_str());
    e4exit(&cb);
}

// The looking around of the program's thread while it waits: the screen, a
// Ctrl-C, a batch that has waited long enough.
void run_poll(RUN4STATE* s)
{
    if (run4poll(s->run)) s->stopped = true;
    if (s->committed) batch_name(s);
    if (!s->stopped && !s->batch.empty() && clock4::now() - s->batch_since >= batch4wait)
        batch_send(s);
}

// Retires the first file dispatched once its worker is through with it.
void retire_first(RUN4STATE* s)
{
    JOB* job = s->ahead.front().get();
    run4show(s->run, job->name.c_str(), job->number);
    if (s->pool.workers.empty())
    {
        // No worker started: the file, first in the queue, is converted here.
        {
            std::lock_guard<std::mutex> guard(s->pool.lock);
            s->pool.queue.pop_front();
        }
        job_run(&s->pool, job, &s->reader, s->buffer.get());
    }
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard(s->pool.lock);
            if (s->pool.finished.wait_for(guard, poll4interval, [job] { return job->done; })) break;
        }
        run_poll(s);
        if (s->stopped) return;
    }
    if (job->refused != 0)
    {
        batch_commit(s);
        if (s->stopped) return;
        s->run->refused++;
        if (job->refused == dos4file_exists) s->run->refused_existing++;
        run4show(s->run, job->name.c_str(), job->number); // the names before may have shown theirs
        if (run4refuse(s->run, job->name.c_str(), job->out_path.c_str(), job->refused))
        {
            s->stopped = true;
            s->naming = false;
        }
        s->ahead.pop_front();
        return;
    }
    if (job->no_open != 0 || job->no_memory || job->failure != 0) run_fail(s, job);
    if (s->batch.empty()) s->batch_since = clock4::now();
    s->batch_bytes += job->bytes;
    s->batch.push_back(std::move(s->ahead.front()));
    s->ahead.pop_front();
    if (static_cast<int32_t>(s->batch.size()) >= s->batch_max || s->batch_bytes >= batch4bytes)
        batch_send(s);
}

// Creates the copy of the next file, staged, and queues the file for the
// workers (a refused one too: it is retired in its turn).
void dispatch(RUN4STATE* s, const char* name, int32_t number)
{
    auto job = std::make_unique<JOB>();
    job->name = name;
    job->in_path = s->run->input_dir + name;
    job->out_path = s->run->destination + name;
    job->number = number;
    job->out_mode = cb.exclusive ? dos4deny_write : dos4deny_none;
    job->in_mode = dos4access_read | (cb.exclusive ? dos4deny_all : dos4deny_none);
    const int16_t out = dos4create_staged(job->out_path.c_str(), job->out_mode);
    if (out < 0)
        job->refused = static_cast<int16_t>(-out);
    else
        job->out = out;
    JOB* queued = job.get();
    s->ahead.push_back(std::move(job));
    {
        std::lock_guard<std::mutex> guard(s->pool.lock);
        s->pool.queue.push_back(queued);
    }
    s->pool.work.notify_one();
}

// Copies in a batch: as many as the open-file limit leaves room for beside
// the files in flight (two handles each).
int32_t batch_limit(int32_t in_flight)
{
    const int32_t wanted = run4batch_files > 0 ? run4batch_files : 1;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return wanted;
    const int64_t room = static_cast<int64_t>(files.rlim_cur) - 64 - 2 * in_flight;
    return static_cast<int32_t>(std::clamp<int64_t>(room, 1, wanted));
}
} // namespace

int16_t run4default_jobs()
{
    cpu_set_t set;
    int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<int16_t>(std::clamp(n, 1, static_cast<int>(jobs4default_max)));
}

int16_t run4files(RUN4* run)
{
    if (run->jobs < 1) run->jobs = run4jobs > 0 ? run4jobs : run4default_jobs();
    // The workers only read the table: an empty one is indexed now, so that
    // the 0 byte still ends the input.
    if (!convert.pair_ok[0]) table4index(&convert);

    RUN4STATE s;
    s.run = run;
    const int32_t ahead_max = ahead4per_worker * run->jobs;
    s.batch_max = batch_limit(ahead_max);
    for (int16_t i = 0; i < run->jobs; i++)
    {
        pthread_t t;
        if (thread_start(&t, worker, &s.pool) != 0) break; // on with those that started
        s.pool.workers.push_back(t);
    }
    if (s.pool.workers.empty())
    {
        s.reader.cancel = &s.pool.discard;
        s.buffer.reset(new (std::nothrow) char[out4buffer_size]);
    }

    char name[u4name_size];
    int32_t number = 0;
    for (int rc = u4file_first(run->pattern.c_str(), name); rc == 0 && !s.stopped;
         rc = u4file_next(name))
    {
        e4exit_test(&cb);
        while (!s.stopped && static_cast<int32_t>(s.ahead.size()) >= ahead_max)
            retire_first(&s);
        if (s.stopped) break;
        run_poll(&s);
        if (s.stopped) break;
        dispatch(&s, name, ++number);
    }
    // Only the files in flight are left: what is retired goes to the disk now.
    if (!s.stopped) batch_send(&s);
    while (!s.stopped && !s.ahead.empty())
        retire_first(&s);
    // A Ctrl-C during the run keeps the copies retired; after one at the
    // advice, and for the files not retired, the copies go unnamed (and the
    // workers leave the files they are converting at once).
    if (s.stopped) s.pool.discard = true;
    batch_commit(&s);
    pool_stop(&s);
    for (auto& job : s.batch)
        job_close(job.get());
    for (auto& job : s.ahead)
        job_close(job.get());
    io4release(&s.reader);
    run->interrupted = s.stopped ? 1 : 0;
    return 0;
}
