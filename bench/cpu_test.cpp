/*
 * Runs the CPU test's workers. create_cpu_workers fills a CpuWorkers with held, pinned threads
 * that share one iteration count. The caller then releases them, waits for those that exist and
 * closes them, and each of these stages skips the slots that a failed create left empty.
 */
#include "bench/cpu_test.h"

void cpu_worker(void* iterations) {
    // Read once, on entry, so a change to the shared count reaches only workers that have not yet
    // started.
    const uint32_t count = *static_cast<const uint32_t*>(iterations);
    float pi = single_pi;
    float result;  // written every iteration, never read
    cpu_add_chain(&result, &pi, count);
    cpu_multiply_chain(&result, &pi, count);
}

bool create_cpu_workers(unsigned processors, const uint32_t* iterations, const ThreadApi& threads,
                        CpuWorkers& workers) {
    workers = CpuWorkers{};
    if (processors < 1 || processors > max_cpu_workers) {
        return false;
    }
    workers.count = processors;
    uint64_t mask = 1;
    for (unsigned i = 0; i < processors; ++i) {
        HeldThread* worker = threads.create_held(cpu_worker, const_cast<uint32_t*>(iterations));
        workers.slots[i] = worker;
        if (worker == nullptr) {
            continue;  // the next worker gets the mask this one would have had
        }
        workers.any = true;
        threads.pin(worker, mask);
        // A single processor keeps mask 1 for the graphics thread. With three processors and the
        // second create failing, workers 0 and 2 get masks 1 and 2, and next_affinity_mask ends at
        // 4.
        if (processors >= 2) {
            mask <<= 1;
            workers.next_affinity_mask = mask;
        }
    }
    return true;
}

void release_cpu_workers(const CpuWorkers& workers, const ThreadApi& threads) {
    for (unsigned i = 0; i < workers.count; ++i) {
        if (workers.slots[i] != nullptr) {
            threads.release(workers.slots[i]);
        }
    }
}

void wait_cpu_workers(const CpuWorkers& workers, const ThreadApi& threads) {
    // One wait over the workers that exist: an empty slot is no thread.
    HeldThread* created[max_cpu_workers];
    unsigned count = 0;
    for (unsigned i = 0; i < workers.count; ++i) {
        if (workers.slots[i] != nullptr) {
            created[count++] = workers.slots[i];
        }
    }
    if (count > 0) {
        threads.wait_all(created, count);
    }
}

void close_cpu_workers(CpuWorkers& workers, const ThreadApi& threads) {
    for (unsigned i = 0; i < workers.count; ++i) {
        if (workers.slots[i] != nullptr) {
            threads.close(workers.slots[i]);
            workers.slots[i] = nullptr;
        }
    }
}
