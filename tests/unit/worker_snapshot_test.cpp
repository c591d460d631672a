// A driver worker's way back to its state before any call
// (host/worker_snapshot.h), as the drivers use it: a snapshot taken at a
// checkpoint, memory damaged (a global, the heap, the checkpoint's own stack
// frame), a signal whose handler on the alternate stack writes the snapshot
// back and jumps to the checkpoint. Each case runs in a child process of its
// own; its exit status tells what it found.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "host/worker_snapshot.h"

namespace {

namespace snapshot = kav::host::snapshot;

constexpr std::size_t ALTERNATE_BYTES = 1 << 16;
sigjmp_buf checkpoint;
snapshot::Range alternate{0, 0};
volatile int global_word = 1;
char* heap_block = nullptr;
int intact_exit = 0;  // the child's exit status when the snapshot is not intact

void on_signal(int) {
    if (!snapshot::intact()) _exit(intact_exit);
    snapshot::restore();
    siglongjmp(checkpoint, 1);
}

void prepare() {
    void* stack = mmap(nullptr, ALTERNATE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) _exit(90);
    alternate = {reinterpret_cast<std::uintptr_t>(stack), reinterpret_cast<std::uintptr_t>(stack) + ALTERNATE_BYTES};
    stack_t s{};
    s.ss_sp = stack;
    s.ss_size = ALTERNATE_BYTES;
    sigaltstack(&s, nullptr);
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
    heap_block = static_cast<char*>(std::malloc(1000));
    std::memset(heap_block, 'a', 1000);
}

// In the child: damage, a signal, and what came back. Exit 0: all of it as
// at the checkpoint; 1 to 4: what was not.
__attribute__((noinline)) void damage_and_return(bool unmap_heap_page) {
    volatile int on_stack = 7;
    if (sigsetjmp(checkpoint, 1) != 0) {
        if (global_word != 1) _exit(1);
        if (heap_block[0] != 'a' || heap_block[999] != 'a') _exit(2);
        if (on_stack != 7) _exit(3);
        _exit(0);
    }
    char here;
    if (!snapshot::take(reinterpret_cast<std::uintptr_t>(&here) - 4096, &alternate, 1)) _exit(4);
    global_word = 2;
    std::memset(heap_block, 'z', 1000);
    on_stack = 8;
    if (unmap_heap_page) {
        const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(heap_block) & ~std::uintptr_t{4095};
        mprotect(reinterpret_cast<void*>(page), 4096, PROT_READ);
    }
    raise(SIGUSR2);
    _exit(5);  // the handler never returns
}

int run_child(bool unmap_heap_page) {
    const pid_t child = fork();
    if (child == 0) {
        prepare();
        intact_exit = 6;
        damage_and_return(unmap_heap_page);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(WorkerSnapshot, GlobalsHeapAndStackComeBack) { EXPECT_EQ(run_child(false), 0); }

// A mapping of the snapshot made read-only since: not gone back to, the
// worker ends instead.
TEST(WorkerSnapshot, ChangedMappingsAreNotGoneBackTo) { EXPECT_EQ(run_child(true), 6); }

}  // namespace
