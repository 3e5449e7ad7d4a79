// Crashes run in a child copy of this test binary (CrashChild.Run with DARIR_CRASH_CHILD set);
// the parent reads the record files the child left behind.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/text/Hex.h"
#include "base/thread/Thread.h"
#include "base/value/Exception.h"
#include "crash/TRMBinaryImage.h"
#include "crash/TRMContext.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMException.h"
#include "crash/TRMFile.h"
#include "crash/TRMSignal.h"
#include "crash/testing/CrashChild.h"

namespace fs = std::filesystem;

// Ways to crash beside the signals themselves.
constexpr int kBreakpoint = 1000, kThrow = 1001, kThrowNamed = 1002;

// Exported, never inlined: the parent finds these names in the recorded stack trace.
extern "C" {
// Takes a signal number or one of the constants from 1000 up, which lie far above any signal
// number, so one int selects every kind of crash. SIGSEGV, SIGILL, SIGFPE and SIGABRT are provoked
// for real. What has no case of its own, such as SIGBUS, is raised.
__attribute__((noinline)) void trm_test_fault(int how) {
    switch (how) {
        // Reaches SIGTRAP through a trap instruction, while the "trap" scenario raises the same
        // signal by a call, so both ways into the handler are covered.
        case kBreakpoint: asm volatile("int3"); break;
        // The quotes and the newline are deliberate: they would break a plain JSON string on one
        // line, and the parent expects the text back hex encoded.
        case kThrow: throw std::runtime_error("boom \"quoted\"\n");
        case kThrowNamed: throw base::Exception("NotSupported", "no such thing");
        // Writes to address 16, in the unmapped first page, and the parent expects exactly 16 as
        // the recorded fault address. The double volatile keeps the compiler from reasoning about
        // the pointer or dropping the store.
        case SIGSEGV: {
            volatile int* volatile unmapped = reinterpret_cast<volatile int*>(16);
            *unmapped = 1;
            break;
        }
        // Does not return, so there is no fall-through into the next case.
        case SIGILL: __builtin_trap();
        case SIGFPE: {
            unsigned zero = 0, result = 0;
            // Divides edx:eax = 1 by ecx = 0, which makes the processor raise a divide error. It
            // is written in assembly because an integer division by zero is undefined in C++ and
            // the compiler could remove it.
            asm volatile("xor %%edx, %%edx\n\tmov $1, %%eax\n\tdivl %%ecx" : "=a"(result) : "c"(zero) : "rdx");
            (void)result;
            break;
        }
        case SIGABRT: abort();
        default: raise(how); break;
    }
    asm volatile("" ::: "memory");  // keeps this frame from becoming a tail call
}

// Gives every trace a second known frame: the parent looks for this name to prove that the walk
// got past the faulting function to its caller.
__attribute__((noinline)) void trm_test_crash_caller(int how) {
    trm_test_fault(how);
    asm volatile("" ::: "memory");
}

// Recurses until the stack runs out.
__attribute__((noinline)) int trm_test_recurse(int depth) {
    // The volatile buffer makes each level use at least 256 bytes of stack and cannot be optimised
    // away, so the overflow comes after a bounded number of calls.
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: the recursion ends in the overflow
    // Reading the frame after the call returns means the call is not in tail position. As a loop
    // it would never use up the stack.
    return trm_test_recurse(depth + 1) + frame[0];
}

// Waits in our own code (not in a system call) so its frame chain can be walked.
__attribute__((noinline)) void trm_test_spin(std::atomic<bool>* started, const std::atomic<bool>* stop) {
    // The flag is set from inside this function, so a worker waiting for it crashes only once the
    // main thread is here, where the parent expects to find it.
    started->store(true);
    while (!stop->load(std::memory_order_relaxed)) {
    }
}
}

namespace {

// The data is static, so it outlives the call. A second call refills the same object and
// initialises again, and with the default arguments it does so without a delegate and with custom
// exceptions off.
void installContext(const char* dir, TRMCrashDelegate* crashDelegate = nullptr, bool customExceptionsEnabled = false) {
    static TRMContextInitData data;
    data.crashDelegate = crashDelegate;
    data.customExceptionsEnabled = customExceptionsEnabled;
    data.apiKey = "test-api-key";
    data.reportPath = dir;
    data.sessionID = "session-1";
    data.installID = "install-1";
    data.maxCustomExceptions = 8;
    TRMContextInitialize(&data);
    // 98 is an exit status none of the tests accepts, so a failed start shows up as a failure and
    // not as a missing crash.
    if (!TRMContextIsInitialized()) _exit(98);  // ready when it returns: what is recorded next is kept
}

// Makes getppid end in SIGSYS on this thread, as a sandbox's system-call filter does: the call is skipped, so
// returning from the handler would go on after it.
void trapGetppid() {
    // Loads the system call number and compares it with getppid. On a match the jump offset is 0
    // and the trap line runs; otherwise it is 1, which skips the trap and lands on the allow line.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getppid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // An unprivileged process may install a filter only after giving up new privileges, so the
    // order of the two calls matters. Status 97 tells the parent that the environment lacks
    // something the scenario needs, and the parent then passes over the case.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        _exit(97);
    }
}

// A global, because a signal handler gets nothing but the signal number. It has to be set before
// the handler can run.
int previousHandlerExitCode = 0;
// Uses _exit, which may be called from a signal handler, and turns "this handler was reached" into
// a status the parent can check.
void previousSegvHandler(int) { _exit(previousHandlerExitCode); }

// Crashes inside the crash handler: the callback runs on the handler's thread once the record is written.
struct CrashingDelegate : TRMCrashDelegate {
    void deliverCrashDelegateCallback() override { trm_test_fault(SIGSEGV); }
};

// Prepares the earlier handlers, starts the kit, then crashes in the way the scenario names. It
// never returns: each path ends in a signal or in _exit, so the test framework in the child does
// not go on to report a result.
[[noreturn]] void runScenario(const std::string& scenario, const char* dir) {
    // These handlers must be installed before installContext, since the kit can only hand a crash
    // on to what it finds in place when it starts.
    if (scenario == "chain" || scenario == "reinit_chain" || scenario == "chain_handler_crash") {
        previousHandlerExitCode = 42;
        signal(SIGSEGV, previousSegvHandler);
    }
    // Likewise set before the start. Status 43 differs from the 42 of the signal handler, so the
    // parent can tell which of the two was reached.
    if (scenario == "throw_chain" || scenario == "reinit_throw_chain") std::set_terminate([] { _exit(43); });
    if (scenario == "deep_root") {
        // A report folder as deep as a long home gives: every path still fits beside the context.
        static const std::string deep = (fs::path(dir) / std::string(200, 'd')).string();
        // A single folder name of 200 characters stays below the usual limit of 255 for one name,
        // so only the length of the whole path is put to the test.
        fs::create_directories(deep);
        installContext(deep.c_str());
        _exit(0);
    }
    // Static because it is used long after installContext returns, from the callback during the
    // crash.
    static CrashingDelegate crashingDelegate;
    installContext(dir, scenario == "chain_handler_crash" ? &crashingDelegate : nullptr, scenario == "custom_enabled");
    if (scenario == "custom_enabled" || scenario == "custom_disabled") {
        TRMExceptionRecord(TRMExceptionTypeCustom, "Custom", "why", {}, false);
        // Waits on the logging queue before leaving, since _exit would end the process without
        // finishing work still queued there.
        crash::loggingQueue()->sync([] {});
        _exit(0);
    }
    // The test is for a prefix: rfind from position 0 can match only at the start. The full name,
    // such as "reinit_segv", is then looked up again below to choose the crash.
    if (scenario.rfind("reinit_", 0) == 0) installContext(dir);  // started a second time: one crash, one record
    if (scenario.rfind("unfinished_", 0) == 0) {
        // The handlers are in place but the start has not finished (its tasks took longer than the wait): the
        // same context, not yet marked initialised. The start's image records read the context from their queue:
        // they finish before it is swapped.
        crash::binaryImagesQueue()->sync([] {});
        // A static copy, because TRMContext.readonly goes on pointing at it while the crash is
        // handled.
        static TRMReadOnlyContext starting = *TRMContext.readonly;
        starting.initialized = false;
        TRMContext.readonly = &starting;
    }
    // Maps scenario names to the argument of trm_test_fault. Several names share a signal because
    // they differ only in the preparation above. For example "chain" and "segv" both fault with
    // SIGSEGV, but only "chain" has an earlier handler.
    const struct {
        const char* name;
        int signal;
    } signals[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}, {"bus", SIGBUS}, {"ill", SIGILL},
                   {"fpe", SIGFPE},   {"trap", SIGTRAP},  {"sys", SIGSYS},  {"chain", SIGSEGV},
                   {"int3", kBreakpoint}, {"reinit_segv", SIGSEGV}, {"reinit_abort", SIGABRT},
                   {"reinit_chain", SIGSEGV}, {"chain_handler_crash", SIGSEGV}};
    for (const auto& s : signals) {
        if (scenario == s.name) trm_test_crash_caller(s.signal);
    }
    if (scenario == "twice" || scenario == "unfinished_twice") {
        // The mark is made on a thread that has already ended when join returns, so the crash
        // below meets a mark whose owner will never finish a record. The parent expects status 1
        // and no signal record.
        std::thread([] { TRMContextMarkAndCheckIfCrashed(); }).join();  // another path marked a crash and is done
        trm_test_crash_caller(SIGSEGV);
    }
    if (scenario == "second_thread" || scenario == "unfinished_second_thread") {
        // Another thread crashes as soon as the first crash is being written.
        static const std::string record = (fs::path(dir) / "signal.trmrecord").string();
        // Static, like the path above, so the detached thread can use both without capturing them.
        static std::atomic<bool> started{false};
        std::thread([] {
            started = true;
            for (;;) {
                struct stat st{};
                // A size above zero is required because the file exists, still empty, before its
                // first bytes are written. Crashing then would not prove that a record was in
                // progress.
                if (stat(record.c_str(), &st) == 0 && st.st_size > 0) trm_test_crash_caller(SIGSEGV);
            }
        }).detach();
        // The first crash must wait until the other thread runs, or the record could be finished
        // before anyone watches it.
        while (!started) {
        }
        trm_test_crash_caller(SIGSEGV);
    }
    if (scenario == "seccomp") {
        trapGetppid();
        // If the handler returned and execution went on after the skipped call, none of the later
        // scenarios would match and the child would end with 99, which the parent does not accept.
        syscall(__NR_getppid);
    }
    if (scenario == "dlopen" || scenario == "dlopen_rescan") {
        // An image the process loads after the kit started (as graphics and sound drivers are).
        crash::binaryImagesQueue()->sync([] {});
        // And a section whose writing was cut short (a full disk, a crash): what is added later must not be
        // glued to it.
        std::ofstream(fs::path(dir) / "binary_images.trmrecord", std::ios::app) << R"({"load":{"path":"/cut)";
        // 97 again means that this system cannot run the scenario, here because the library is not
        // there to load.
        if (!dlopen("libanl.so.1", RTLD_NOW)) _exit(97);
        if (scenario == "dlopen_rescan") {
            // Has the new image picked up without any crash, then waits for the queue so that the
            // parent finds it written. The plain "dlopen" scenario crashes instead and leaves the
            // listing to the crash path.
            TRMBinaryImageRescan();
            crash::binaryImagesQueue()->sync([] {});
            _exit(0);
        }
        trm_test_crash_caller(SIGSEGV);
    }
    if (scenario == "unwritable_throw") {
        fs::remove_all(dir);  // the report folder is gone: the exception cannot be written
        trm_test_crash_caller(kThrow);
    }
    if (scenario == "traced") _exit(0);  // initialised under a tracer: the parent checks the files
    if (scenario == "runtime_error" || scenario == "throw_chain" || scenario == "reinit_throw_chain") {
        trm_test_crash_caller(kThrow);
    }
    // Passing the result to _exit keeps the recursion in use, so it cannot be discarded. The exit
    // itself is not reached, as the stack runs out first.
    if (scenario == "overflow") _exit(trm_test_recurse(0));
    if (scenario == "thread_overflow") {
        // The same overflow on a secondary thread, whose stack is separate from the main one. The
        // handler therefore has to be able to run there too.
        base::Thread::detachNewThread([] { _exit(trm_test_recurse(0)); });
        for (;;) pause();  // the crash handler's thread snapshots interrupt it
    }
    // An exception that is no std::exception has no message: the parent expects the type name
    // "int" and an empty reason.
    if (scenario == "int") throw 42;
    if (scenario == "named") trm_test_crash_caller(kThrowNamed);
    if (scenario == "thread") {
        // Static so that both threads can reach them without captures. The second flag stays
        // false, so the main thread spins until the crash ends the process.
        static std::atomic<bool> spinning{false}, never{false};
        std::thread worker([] {
            // Linux limits a thread name to 15 characters, and this one has 12. It is set before
            // the crash because the parent looks it up at the crashed thread's index.
            pthread_setname_np(pthread_self(), "crash-worker");
            while (!spinning) {
            }
            trm_test_crash_caller(SIGSEGV);
        });
        trm_test_spin(&spinning, &never);
        worker.join();
    }
    _exit(99);  // the scenario did not crash
}

// The entry point for the child process. In an ordinary run of the whole binary the variables are
// absent and the test skips itself, otherwise it would take the run down with it.
TEST(CrashChild, Run) {
    const char* scenario = getenv("DARIR_CRASH_CHILD");
    const char* dir = getenv("DARIR_CRASH_DIR");
    if (!scenario || !dir) GTEST_SKIP() << "runs only as the child of a crash test";
    runScenario(scenario, dir);
}

struct ChildResult {
    int status = 0;
    fs::path dir;
};

// Runs scenarios in child processes and reads back what they left. The helpers that take a file
// name look in the folder of the latest child, so results must be read before the next runChild.
class CrashTest : public ::testing::Test {
protected:
    // Every child's folder, not only the last: a table of scenarios runs several children in one test.
    void TearDown() override {
        for (const fs::path& made : dirs) fs::remove_all(made);
    }

    // Runs one scenario in a fresh copy of this binary.
    int runChild(const std::string& scenario, bool traced = false) {
        // The process ID and the scenario make the folder name unique among parallel runs, as in
        // "trmcrash-1234-segv". A leftover from an earlier process with the same ID is removed
        // first, so old records cannot pass for new ones.
        dir = fs::temp_directory_path() / ("trmcrash-" + std::to_string(getpid()) + "-" + scenario);
        fs::remove_all(dir);
        fs::create_directories(dir);
        dirs.push_back(dir);
        // Returns the wait status, not an exit code: callers must take it apart with WIFEXITED,
        // WIFSIGNALED and their companions.
        return crashtest::runChild({"CrashChild.Run", {"DARIR_CRASH_CHILD=" + scenario, "DARIR_CRASH_DIR=" + dir.string()},
                                    traced});
    }

    base::Value sections(const char* file) const { return TRMFileReadSections((dir / file).c_str(), false); }

    // Each section is an object whose first key is its name, so this gives the order in which the
    // sections were written.
    static std::vector<std::string> names(const base::Value& sections) {
        std::vector<std::string> result;
        for (size_t i = 0; i < sections.size(); ++i) result.push_back(sections[i].keys().at(0));
        return result;
    }

    // The thread of the threads section marked as crashed.
    const base::Value* crashedThread(const base::Value& record) const {
        // Relies on the threads section being second in the record. The result points into the
        // record, which must outlive it, and is null when no thread is marked.
        const base::Value& threads = record[1]["threads"];
        for (size_t i = 0; i < threads.size(); ++i) {
            if (threads[i]["crashed"].boolValue()) return &threads[i];
        }
        return nullptr;
    }

    fs::path dir;
    std::vector<fs::path> dirs;
};

// A file that is missing or cannot be opened gives an empty string, so a search in the result
// simply finds nothing.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hex(const std::string& text) { return base::hexEncode(std::string_view(text)); }

// The build ID of this test binary, read from the file's section headers (not from the loader).
std::string fileBuildID() {
    // Loads the whole file and walks its section headers to the first note that holds a build ID.
    // Going through the file gives a value that does not depend on the loader data the child may
    // have used. Without such a note the result is empty.
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(elf.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_NOTE) continue;
        const auto* note = reinterpret_cast<const Elf64_Nhdr*>(elf.data() + sections[i].sh_offset);
        if (note->n_type != NT_GNU_BUILD_ID) continue;
        // The descriptor follows the name, which is padded to a multiple of four: a name size of 4
        // stays 4, while 5 would become 8.
        const char* desc = reinterpret_cast<const char*>(note + 1) + ((note->n_namesz + 3) & ~3u);
        return hex(std::string(desc, note->n_descsz));
    }
    return {};
}

// Maps a child address to a symbol of this process through the two load addresses of the executable.
std::string symbolFor(uint64_t childAddress, uint64_t childBase) {
    // The same binary may be loaded at different addresses in parent and child, but offsets within
    // it are equal. With a child base of 0x5000 and a parent base of 0x9000, child address 0x5123
    // becomes 0x9123 here.
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&trm_test_crash_caller), &self);
    Dl_info info{};
    const uint64_t here = reinterpret_cast<uint64_t>(self.dli_fbase) + (childAddress - childBase);
    // A return address points behind its call, and if the call ends the function it already
    // belongs to the next one. Stepping back a byte stays inside the caller. An address without a
    // known symbol gives an empty name.
    if (dladdr(reinterpret_cast<void*>(here - 1), &info) == 0 || !info.dli_sname) return {};
    return info.dli_sname;
}

const base::Value* executableLoad(const base::Value& images) {
    // Resolves the link to the real path, which is what the image list is expected to hold. The
    // result points into the given images and is null when the executable is not listed.
    const std::string exe = fs::canonical("/proc/self/exe").string();
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i]["load"]["path"].stringValue() == exe) return &images[i]["load"];
    }
    return nullptr;
}

using SignalCrashTest = CrashTest;

TEST_F(SignalCrashTest, EachHandledSignalIsRecordedAndPassedOn) {
    const struct {
        const char* scenario;
        int signal;
        const char* name;
        bool codeName;
    } cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", false}, {"abort", SIGABRT, "SIGABRT", true}, {"bus", SIGBUS, "SIGBUS", false},
        {"ill", SIGILL, "SIGILL", false},    {"fpe", SIGFPE, "SIGFPE", false},    {"trap", SIGTRAP, "SIGTRAP", false},
        {"sys", SIGSYS, "SIGSYS", false},    {"int3", SIGTRAP, "SIGTRAP", false}, {"overflow", SIGSEGV, "SIGSEGV", false},
        {"seccomp", SIGSYS, "SIGSYS", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const int status = runChild(c.scenario);
        // Skips only this row, so the other signals are still checked where no filter can be
        // installed.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 97) continue;  // no system-call filter here
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const base::Value record = sections("signal.trmrecord");
        const std::vector<std::string> expected = {"signal", "threads", "runtime", "dispatch_queue_names",
                                                   "thread_names", "process_stats", "storage"};
        // The exact order matters beyond this line: the checks below reach the sections by index,
        // for example 4 for the thread names.
        ASSERT_EQ(names(record), expected);
        const base::Value& signal = record[0]["signal"];
        EXPECT_EQ(signal["number"].integerValue(), c.signal);
        EXPECT_EQ(signal["name"].stringValue(), c.name);
        // Among these cases only SIGABRT is expected to carry a code name; for the others the
        // entry must be null.
        EXPECT_EQ(signal["code_name"].isNull(), !c.codeName);
        EXPECT_TRUE(signal.contains("errno") && signal.contains("time") && signal.contains("address"));
        if (std::string(c.scenario) == "segv") {
            EXPECT_EQ(signal["address"].integerValue(), 16);
        }

        const base::Value* crashed = crashedThread(record);
        ASSERT_NE(crashed, nullptr);
        // An address above the first page shows that the register was really captured and not left
        // at zero.
        EXPECT_GT((*crashed)["registers"]["rip"].unsignedIntegerValue(), 4096u);
        EXPECT_GT((*crashed)["stacktrace"].size(), 0u);
        // The thread, thread name and queue name lists are parallel: the entry at one index
        // belongs to the same thread in all three, so their lengths must agree.
        EXPECT_EQ(record[1]["threads"].size(), record[4]["thread_names"].size());
        EXPECT_EQ(record[1]["threads"].size(), record[3]["dispatch_queue_names"].size());
        EXPECT_GT(record[5]["process_stats"]["resident"].unsignedIntegerValue(), 0u);
        EXPECT_NE(readText(dir / "sdk.log").find("TRMSignalHandler: Signal: "), std::string::npos);
    }
}

TEST_F(SignalCrashTest, StackTraceAndImageListLeadBackToTheCrashingCode) {
    const int status = runChild("segv");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(dir / "exception.trmrecord"));

    const base::Value images = sections("binary_images.trmrecord");
    const base::Value* exe = executableLoad(images);
    ASSERT_NE(exe, nullptr) << "the test binary is in the loaded-image list";
    const std::string buildID = fileBuildID();
    ASSERT_EQ(buildID.size(), 40u);
    // The recorded uuid holds the first 16 bytes of the 20-byte build ID, which is 32 of its 40
    // hex digits.
    EXPECT_EQ((*exe)["uuid"].stringValue(), buildID.substr(0, 32));
    EXPECT_GT((*exe)["size"].unsignedIntegerValue(), 0u);

    const base::Value record = sections("signal.trmrecord");
    const base::Value* crashed = crashedThread(record);
    ASSERT_NE(crashed, nullptr);
    const base::Value& trace = (*crashed)["stacktrace"];
    const uint64_t base = (*exe)["base"].unsignedIntegerValue();
    // Frame 0 is the faulting instruction itself; +1 undoes the return-address adjustment.
    EXPECT_EQ(symbolFor(trace[0].unsignedIntegerValue() + 1, base), "trm_test_fault");
    std::vector<std::string> symbols;
    // From frame 1 on the entries are return addresses, so they go in unchanged and symbolFor
    // steps back into the call.
    for (size_t i = 1; i < trace.size(); ++i) symbols.push_back(symbolFor(trace[i].unsignedIntegerValue(), base));
    EXPECT_NE(std::find(symbols.begin(), symbols.end(), "trm_test_crash_caller"), symbols.end());

    const base::Value metadata = sections("metadata.trmrecord");
    const std::vector<std::string> expected = {"identity", "host", "application", "executable"};
    ASSERT_EQ(names(metadata), expected);
    EXPECT_EQ(metadata[0]["identity"]["api_key"].stringValue(), "test-api-key");
    EXPECT_EQ(metadata[0]["identity"]["session_id"].stringValue(), "session-1");
    // installContext sets no such token, and the record must show that as null.
    EXPECT_TRUE(metadata[0]["identity"]["beta_token"].isNull());
    EXPECT_EQ(metadata[3]["executable"]["uuid"].stringValue(), buildID.substr(0, 32));
}

TEST_F(CrashTest, CrashedThreadTraceReachesTheCrashingCodeThroughSystemFrames) {
    // abort and throw pass through C library and runtime frames that keep no frame pointer.
    const struct {
        const char* scenario;
        const char* file;
        const char* function;
    } cases[] = {
        {"abort", "signal.trmrecord", "trm_test_crash_caller"},
        {"runtime_error", "exception.trmrecord", "trm_test_crash_caller"},
        {"int3", "signal.trmrecord", "trm_test_crash_caller"},
        {"overflow", "signal.trmrecord", "trm_test_recurse"},
        {"thread_overflow", "signal.trmrecord", "trm_test_recurse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ASSERT_TRUE(WIFSIGNALED(runChild(c.scenario)));
        const base::Value images = sections("binary_images.trmrecord");
        const base::Value* exe = executableLoad(images);
        ASSERT_NE(exe, nullptr);
        const base::Value record = sections(c.file);
        const base::Value* crashed = crashedThread(record);
        ASSERT_NE(crashed, nullptr);
        const base::Value& trace = (*crashed)["stacktrace"];
        std::vector<std::string> symbols;
        for (size_t i = 0; i < trace.size(); ++i) {
            // Adds one only for frame 0, which is the instruction itself and not a return address,
            // to cancel the step back in symbolFor.
            symbols.push_back(symbolFor(trace[i].unsignedIntegerValue() + (i == 0 ? 1 : 0),
                                        (*exe)["base"].unsignedIntegerValue()));
        }
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), c.function), symbols.end());
    }
}

TEST_F(SignalCrashTest, ImagesLoadedAfterTheStartAreListedAfterALineCutShort) {
    const int status = runChild("dlopen");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 97) GTEST_SKIP() << "no libanl.so.1 to load";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    const base::Value images = sections("binary_images.trmrecord");
    const std::string exe = fs::canonical("/proc/self/exe").string();
    const base::Value* loaded = nullptr;
    size_t exeLoads = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const base::Value& load = images[i]["load"];
        // Points into the images value, which stays alive for the checks below.
        if (load["path"].stringValue().ends_with("/libanl.so.1")) loaded = &load;
        if (load["path"].stringValue() == exe) ++exeLoads;
    }
    ASSERT_NE(loaded, nullptr) << "the image loaded after the start is listed";
    EXPECT_EQ((*loaded)["uuid"].stringValue().size(), 32u);
    EXPECT_GT((*loaded)["base"].unsignedIntegerValue(), 4096u);
    EXPECT_GT((*loaded)["size"].unsignedIntegerValue(), 0u);
    EXPECT_EQ(exeLoads, 1u) << "images listed at the start are not listed again";
    const std::string text = readText(dir / "binary_images.trmrecord");
    // The broken line was ended by a newline before anything was added, so it counts as a line but
    // is not read as a section. With 30 sections the file has 31 newlines.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), images.size() + 1)
        << "every line but the one cut short is a section";
}

TEST_F(CrashTest, AnImageRecordedAfterALineCutShortIsReadBack) {
    const int status = runChild("dlopen_rescan");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 97) GTEST_SKIP() << "no libanl.so.1 to load";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const base::Value images = sections("binary_images.trmrecord");
    bool loaded = false;
    for (size_t i = 0; i < images.size(); ++i) {
        loaded = loaded || images[i]["load"]["path"].stringValue().ends_with("/libanl.so.1");
    }
    EXPECT_TRUE(loaded) << readText(dir / "binary_images.trmrecord");
}

TEST_F(SignalCrashTest, CrashOnAnotherThreadMarksThatThread) {
    const int status = runChild("thread");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const base::Value record = sections("signal.trmrecord");
    ASSERT_GE(record.size(), 5u);
    const base::Value& threads = record[1]["threads"];
    ASSERT_GE(threads.size(), 2u);
    // Starts at the size, which stands for "no thread marked". The two assertions below then rule
    // out both the main thread and a missing mark before the index is used.
    size_t crashedIndex = threads.size();
    for (size_t i = 0; i < threads.size(); ++i) {
        if (threads[i]["crashed"].boolValue()) crashedIndex = i;
    }
    ASSERT_NE(crashedIndex, 0u) << "the main thread is listed first and did not crash";
    ASSERT_LT(crashedIndex, threads.size());
    EXPECT_EQ(record[4]["thread_names"][crashedIndex].stringValue(), "crash-worker");
    EXPECT_GT(threads[crashedIndex]["stacktrace"].size(), 0u);
    // The main thread spins in trm_test_spin: it is read through its own signal frame.
    EXPECT_GT(threads[0]["registers"]["rip"].unsignedIntegerValue(), 4096u);
    EXPECT_GT(threads[0]["stacktrace"].size(), 1u);
    EXPECT_FALSE(threads[0].contains("crashed"));
}

TEST_F(SignalCrashTest, PreviousHandlerRunsAfterRecording) {
    const int status = runChild("chain");
    // A plain exit after a segmentation fault is the proof here: only the earlier handler ends the
    // process this way.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "the handler installed before ours was called";
    EXPECT_EQ(names(sections("signal.trmrecord")).at(0), "signal");
}

TEST_F(SignalCrashTest, ACrashInsideTheHandlerIsHandedToThePreviousHandler) {
    const int status = runChild("chain_handler_crash");
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 42) << "the handler installed before ours was called";
    const std::vector<std::string> expected = {"signal", "threads", "runtime", "dispatch_queue_names",
                                               "thread_names", "process_stats", "storage"};
    // All sections are there although the callback crashed, because the second fault came after
    // the record was complete.
    EXPECT_EQ(names(sections("signal.trmrecord")), expected);
}

TEST_F(SignalCrashTest, ACrashOnAnotherThreadWaitsForTheRecordInProgress) {
    // Also while the kit is still starting: its handlers are in place from the start's first tasks on.
    for (const char* scenario : {"second_thread", "unfinished_second_thread"}) {
        SCOPED_TRACE(scenario);
        const int status = runChild(scenario);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const base::Value record = sections("signal.trmrecord");
        const std::vector<std::string> expected = {"signal", "threads", "runtime", "dispatch_queue_names",
                                                   "thread_names", "process_stats", "storage"};
        EXPECT_EQ(names(record), expected) << "the second crash did not cut the first record short";
        const std::vector<std::string> recorded = names(record);
        // A count of exactly one also rules out that the second thread wrote a record of its own
        // behind the first.
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "signal"), 1);
    }
}

TEST_F(SignalCrashTest, StartingTwiceStillRecordsOnceAndHandsOnToTheFirstPreviousHandler) {
    const struct {
        const char* scenario;
        int signal;  // 0: the handler installed before the first start ends the process with 42
    } cases[] = {{"reinit_segv", SIGSEGV}, {"reinit_abort", SIGABRT}, {"reinit_chain", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const int status = runChild(c.scenario);
        if (c.signal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 42);
        }
        const base::Value record = sections("signal.trmrecord");
        ASSERT_FALSE(record.empty());
        const std::vector<std::string> recorded = names(record);
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "signal"), 1);
        const std::string log = readText(dir / "sdk.log");
        // The first and the last match are at the same place, so the message was not logged twice.
        EXPECT_EQ(log.find("TRMSignalHandler: Signal: "), log.rfind("TRMSignalHandler: Signal: ")) << log;
    }
}

TEST_F(SignalCrashTest, ASecondCrashExitsAtOnce) {
    for (const char* scenario : {"twice", "unfinished_twice"}) {
        SCOPED_TRACE(scenario);
        const int status = runChild(scenario);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // The earlier mark makes this crash the second one, and it leaves no record at all.
        EXPECT_FALSE(fs::exists(dir / "signal.trmrecord"));
    }
}

TEST_F(CrashTest, UnderADebuggerNoHandlersAreInstalled) {
    // The second argument has the child run under a tracer, which the kit must notice when it
    // starts.
    const int status = runChild("traced", true);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readText(dir / "sdk.log").find("TRMContextInitialize: Debugger present - not installing handlers"),
              std::string::npos);
    // Only the handlers are left out under a tracer: the rest of the start still runs and writes
    // its files.
    EXPECT_TRUE(fs::exists(dir / "metadata.trmrecord"));
    for (const char* file : {"signal.trmrecord", "mach_exception.trmrecord", "exception.trmrecord"}) {
        EXPECT_FALSE(fs::exists(dir / file)) << file;
    }
}

TEST_F(CrashTest, ContextKeepsEveryPathOfALongReportFolderInItsProtectedPages) {
    const int status = runChild("deep_root");
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const fs::path deep = dir / std::string(200, 'd');
    EXPECT_TRUE(fs::exists(deep / "metadata.trmrecord"));
    // The log line would show that the paths did not fit into the context's own memory, so its
    // absence is what the test is about.
    EXPECT_EQ(readText(deep / "sdk.log").find("falling back to malloc"), std::string::npos) << readText(deep / "sdk.log");
}

TEST_F(CrashTest, UncaughtExceptionsRecordTypeNameAndReason) {
    const struct {
        const char* scenario;
        const char* type;
        const char* name;
        const char* reason;
        bool frames;  // the named exception keeps the return addresses of the stack that made it
    } cases[] = {
        {"runtime_error", "c++", "std::runtime_error", "boom \"quoted\"\n", false},
        {"int", "c++", "int", "", false},
        {"named", "objective-c", "NotSupported", "no such thing", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const int status = runChild(c.scenario);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGABRT);
        const base::Value record = sections("exception.trmrecord");
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(names(record).at(0), "exception");
        const base::Value& exception = record[0]["exception"];
        EXPECT_EQ(exception["type"].stringValue(), c.type);
        // Name and reason are stored as hex, so the quotes and the newline of the first case
        // cannot disturb the record's format.
        EXPECT_EQ(exception["name"].stringValue(), hex(c.name));
        EXPECT_EQ(exception["reason"].stringValue(), hex(c.reason));
        EXPECT_EQ(exception.contains("frames"), c.frames);
        if (c.frames) {
            const base::Value images = sections("binary_images.trmrecord");
            const base::Value* exe = executableLoad(images);
            ASSERT_NE(exe, nullptr);
            // The throw may sit in an outlined cold part of trm_test_fault; its caller is named for sure.
            const base::Value& frames = exception["frames"];
            std::vector<std::string> symbols;
            for (size_t i = 0; i < frames.size(); ++i) {
                symbols.push_back(symbolFor(frames[i]["pc"].unsignedIntegerValue(), (*exe)["base"].unsignedIntegerValue()));
            }
            EXPECT_NE(std::find(symbols.begin(), symbols.end(), "trm_test_crash_caller"), symbols.end());
        }
        ASSERT_GE(record.size(), 7u);
        const base::Value* crashed = crashedThread(record);
        ASSERT_NE(crashed, nullptr);
        EXPECT_GT((*crashed)["stacktrace"].size(), 0u);
        EXPECT_NE(readText(dir / "sdk.log").find("TRMTerminateHandler: C++ terminate handler invoked"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "signal.trmrecord")) << "the abort that follows is the same crash";
    }
}

TEST_F(CrashTest, AnUncaughtExceptionIsRecordedOnceAndHandedToTheTerminateHandlerBeforeOurs) {
    // Also when the kit was started twice: the second start finds our own handler in place.
    for (const char* scenario : {"throw_chain", "reinit_throw_chain"}) {
        SCOPED_TRACE(scenario);
        const int status = runChild(scenario);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 43) << "the terminate handler installed before ours was called";
        const base::Value record = sections("exception.trmrecord");
        ASSERT_FALSE(record.empty());
        const std::vector<std::string> recorded = names(record);
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "exception"), 1);
    }
}

// The downloaded settings' switch for logged exceptions governs the application's custom exceptions too.
TEST_F(CrashTest, CustomExceptionsAreKeptOnlyWhileEnabled) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        const int status = runChild(enabled ? "custom_enabled" : "custom_disabled");
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // With the switch off no section is expected, and a file that was never created counts as
        // zero sections too.
        EXPECT_EQ(sections("custom_exception_a.trmrecord").size(), enabled ? 1u : 0u);
    }
}

TEST_F(CrashTest, AnExceptionThatCannotBeWrittenStillEndsInTheAbortSignal) {
    const int status = runChild("unwritable_throw");
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

void foreignHandler(int) {}

TEST(TRMSignalCheck, ForeignHandlerIsNamedOnStandardError) {
    // The old action is kept so that it can be put back: this test runs in the parent itself, not
    // in a child.
    struct sigaction foreign{}, previous{};
    foreign.sa_handler = foreignHandler;
    ASSERT_EQ(sigaction(SIGBUS, &foreign, &previous), 0);
    ::testing::internal::CaptureStderr();
    TRMSignalCheckHandlers();
    const std::string output = ::testing::internal::GetCapturedStderr();
    // Restored before the output is checked, so a failed expectation cannot leave the foreign
    // handler in place for later tests.
    sigaction(SIGBUS, &previous, nullptr);
    size_t lines = 0;
    // Each search starts one character behind the last match, so repeated messages are counted and
    // a double report fails the test.
    for (size_t at = output.find("The signal SIGBUS has a non-Tremor handler"); at != std::string::npos;
         at = output.find("The signal SIGBUS has a non-Tremor handler", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << output;
}

TEST(TRMSignalTables, NamesAndMasks) {
    EXPECT_STREQ(TRMSignalNameLookup(SIGSEGV), "SIGSEGV");
    // SIGUSR1 is not a handled signal and shows the fallbacks: a placeholder name here and an
    // empty mask below, while a missing code name is a null pointer.
    EXPECT_STREQ(TRMSignalNameLookup(SIGUSR1), "UNKNOWN");
    EXPECT_STREQ(TRMSignalCodeNameLookup(SIGABRT), "ABORT");
    EXPECT_EQ(TRMSignalCodeNameLookup(SIGSEGV), nullptr);
    EXPECT_EQ(TRMMachExceptionMaskForSignal(SIGSEGV), 0x2u);
    EXPECT_EQ(TRMMachExceptionMaskForSignal(SIGUSR1), 0u);
    std::vector<int> order;
    TRMSignalEnumerateHandledSignals([&](int index, int signal) { order.push_back(signal); });
    // The order is fixed and goes by name, not by number: on Linux SIGABRT is 6 and SIGILL is 4,
    // yet SIGABRT comes first.
    EXPECT_EQ(order, (std::vector<int>{SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP}));
}

}  // namespace
