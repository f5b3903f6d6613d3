// Crashes on purpose, for the test of the crash handler of test builds:
//   rokan-crash-demo fault       a worker thread reads through a null
//                                pointer while the main thread waits for it
//   rokan-crash-demo sanitizer   a worker thread reads memory already freed
//                                (reported where built with the sanitizers)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

volatile int* volatile nowhere = nullptr;

__attribute__((noinline)) int readThroughNull() {
    return *nowhere;
}

__attribute__((noinline)) int readFreed() {
    int* block = new int[4]{1, 2, 3, 4};
    delete[] block;
    return static_cast<volatile int*>(block)[2];
}

__attribute__((noinline)) void waitForWorker(std::thread& worker) {
    worker.join();
}

}  // namespace

int main(int argc, char** argv) {
    const bool fault = argc == 2 && std::strcmp(argv[1], "fault") == 0;
    const bool sanitizer = argc == 2 && std::strcmp(argv[1], "sanitizer") == 0;
    if (!fault && !sanitizer) {
        std::fprintf(stderr, "usage: rokan-crash-demo fault|sanitizer\n");
        return 2;
    }
    std::thread worker([fault] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("%d\n", fault ? readThroughNull() : readFreed());
    });
    waitForWorker(worker);
    return 0;
}
