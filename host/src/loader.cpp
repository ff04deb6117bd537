// The host side of the stand-in: loads modules and calls their gateways
// under watch (see host_loader.h).
//
// A call is bracketed by a jump buffer in this frame.  The module's error
// call and every trap (page fault, arithmetic or illegal-instruction trap)
// come back here: on Linux through a signal handler that is installed only
// for the length of the call, on Windows through a vectored exception
// handler that points the faulting thread at a function that jumps back.
// What was caught is then described in terms of the call (which argument,
// which result slot, which plane, which byte) before the call's storage is
// released.

#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE 1
#endif

#include "host_loader.h"
#include "host_internal.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Address-sanitizer builds announce themselves in two ways, through a predefined macro or through
// a feature test, and both end in this one switch. It keeps the POSIX code further down from
// installing its own signal stack.
#define HOST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_UNDER_ASAN 1
#endif
#endif

// A loaded module. It owns the library handle until hostUnloadModule closes it, so the gateway
// pointer is usable only that long. The version text is a copy held here and lives as long as this
// object.
struct HostModule {
#if defined(_WIN32)
    HMODULE handle;
#else
    void *handle;
#endif
    HostGateway gateway;
    // True when the module exports mexVersion, even if that function returned null. The version is
    // then an empty string, which callers can tell from the null they get for a module without the
    // export.
    bool hasVersion;
    std::string version;
};

namespace {

enum { JUMP_NONE = 0, JUMP_ERROR = 1, JUMP_FAULT = 2 };
// ACCESS_UNKNOWN means the trap carried no usable detail. describeMemoryTrap narrows it to a write
// where the memory that faulted was readable.
enum Access { ACCESS_UNKNOWN, ACCESS_READ, ACCESS_WRITE, ACCESS_EXECUTE };
enum TrapKind { TRAP_MEMORY, TRAP_ARITHMETIC, TRAP_INSTRUCTION, TRAP_OTHER };

#if defined(_WIN32)
jmp_buf g_jump;
#define HOST_SETJMP(buffer) setjmp(buffer)
#define HOST_LONGJMP(buffer, value) longjmp(buffer, value)
// The exception handler is called for every thread of the process, so it compares against this
// one. A jump into the loader's frame is valid only on the thread whose stack holds that frame.
DWORD g_callThread;
#else
sigjmp_buf g_jump;
// The second argument makes sigsetjmp save the signal mask, so that siglongjmp out of the handler
// puts back the mask the thread had before the call.
#define HOST_SETJMP(buffer) sigsetjmp(buffer, 1)
#define HOST_LONGJMP(buffer, value) siglongjmp(buffer, value)
#endif

// How the error call ends a call: a jump back to the loader's frame, or a
// C++ exception that unwinds through the module's frames to it, as hosts
// built around C++ do.
struct ErrorUnwind {};
bool g_errorUnwinds = false;

// Nonzero while module code runs and a trap or error call may jump back. Whoever takes the jump
// clears it first, so a second fault on the way out is not mistaken for the module's. It is
// volatile because a handler reads it at points the compiler cannot foresee.
volatile int g_armed = 0;
volatile int g_jumpKind = 0; // why the jump buffer was returned to
// Set for the length of a call. The jump buffer, the trap record and the call state are single
// globals, so a gateway that calls back into hostCallFunction is refused rather than allowed to
// overwrite them.
bool g_busy = false;

struct Trap {
    TrapKind kind;
    uintptr_t address;
    Access access;
    unsigned long code; // signal number or exception code
};
// Filled in by the handler and read after the jump. As a global it keeps its value across the
// jump, which a changed local of the calling frame need not.
Trap g_trap;

// The module's error text, copied while the call is still armed: reading a
// bad text pointer is then a caught fault, not a crash.
char g_errorText[4096];
// Warnings of one call, a line each. They are cleared once a call has passed its opening checks,
// so a refused call leaves the previous text in place.
std::string g_warnings;

// A mapping whose last page is inaccessible, with the data pushed up against that page. The empty
// state has a null map, which unmapGuarded accepts, so a failed or unused area needs no special
// handling.
struct Guarded {
    unsigned char *map = nullptr;
    size_t mapLength = 0;
    size_t dataPages = 0;
    unsigned char *data = nullptr;
};

// One call's state, kept out of the frame that calls setjmp.
struct CallState {
    HostGateway gateway;
    // slotCount and argCount are the sizes really mapped, while nlhs and nrhs are passed to the
    // gateway exactly as the caller gave them. With nlhs = 0, slotCount is 1; with a negative
    // nrhs, argCount is 0.
    int nlhs, nrhs, slotCount, argCount;
    Guarded slotArea, argArea;
    mxArray **slots;
    // The guarded copy of the argument list that the module sees. args below is the caller's own
    // list, which the loader goes on using for its checks.
    const mxArray **argv;
    const mxArray *const *args;
    // One entry per argument, taken before the gateway runs; entries of null arguments stay 0 and
    // are not compared.
    std::vector<uint64_t> headerBefore, dataBefore;
    uint16_t x87Before, x87After;
    uint32_t mxcsrBefore, mxcsrAfter;
};
CallState g_call;

// Cuts the text to fit and always ends it with a null byte. A null buffer or a size of 0 means the
// caller wants no text.
void setText(char *buffer, size_t size, const std::string &text)
{
    if (buffer && size)
        snprintf(buffer, size, "%s", text.c_str());
}

// printf-style text as a string, cut at 1023 characters. Longer pieces, such as paths through
// nested arrays, are therefore appended with + outside the format call. The attribute lets the
// compiler check the arguments against the format.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// ---- floating-point control state ----------------------------------------

void readFpControl(uint16_t *x87, uint32_t *mxcsr)
{
#if defined(__i386__) || defined(__x86_64__)
    // The non-waiting form of the store does not raise an x87 exception that is still pending, so
    // this can run straight after the module. On other processors both values read as 0 and no
    // change is ever reported.
    __asm__ volatile("fnstcw %0" : "=m"(*x87));
    __asm__ volatile("stmxcsr %0" : "=m"(*mxcsr));
#else
    *x87 = 0;
    *mxcsr = 0;
#endif
}

void writeFpControl(uint16_t x87, uint32_t mxcsr)
{
#if defined(__i386__) || defined(__x86_64__)
    // Pending x87 exceptions go first. Loading a control word that unmasks one of them would
    // otherwise make it fire at the next floating-point instruction, in the host's code.
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(x87));
    // The sticky exception flags (bits 0-5) are status, not control; they
    // are cleared so that a trap the module unmasked cannot fire later.
    uint32_t value = mxcsr & ~0x3Fu;
    __asm__ volatile("ldmxcsr %0" : : "m"(value));
#else
    (void)x87;
    (void)mxcsr;
#endif
}

// Takes the control word already shifted so that the rounding field is in the two lowest bits;
// higher bits are masked off. The x87 and MXCSR encodings are the same, so both use this table.
const char *roundingName(unsigned mode)
{
    static const char *const names[4] = {"to nearest", "down", "up", "toward zero"};
    return names[mode & 3];
}

const char *precisionName(unsigned pc)
{
    static const char *const names[4] = {"24-bit", "reserved", "53-bit", "64-bit"};
    return names[pc & 3];
}

// The control bits only: x87 exception masks, precision and rounding;
// MXCSR DAZ, exception masks, rounding and flush-to-zero.
const uint16_t kX87ControlBits = 0x0F3F;
const uint32_t kMxcsrControlBits = 0xFFC0;

// Compares the control state saved around the gateway and adds at most one problem per register.
// For x87 0x037F -> 0x0F7F the exclusive or is 0x0C00, so just the rounding part is added: the
// shifted fields are 0 and 3, "to nearest -> toward zero". Status flags lie outside the masks, so
// ordinary arithmetic that sets them is not reported.
void describeFpChange(std::vector<std::string> &problems)
{
    const CallState &c = g_call;
    if ((c.x87Before ^ c.x87After) & kX87ControlBits) {
        std::string what = format("the module left the x87 control word changed: 0x%04x -> 0x%04x", c.x87Before,
                                  c.x87After);
        if ((c.x87Before ^ c.x87After) & 0x0C00)
            what += format(", rounding %s -> %s", roundingName(c.x87Before >> 10), roundingName(c.x87After >> 10));
        if ((c.x87Before ^ c.x87After) & 0x0300)
            what += format(", precision %s -> %s", precisionName(c.x87Before >> 8), precisionName(c.x87After >> 8));
        if ((c.x87Before ^ c.x87After) & 0x003F)
            what += ", exception masks changed";
        // True by the time it is read: hostCallFunction writes the saved state back before it asks
        // for this description.
        problems.push_back(what + " (restored)");
    }
    if ((c.mxcsrBefore ^ c.mxcsrAfter) & kMxcsrControlBits) {
        // Both values are printed without the sticky flag bits, so the two numbers differ only in
        // what is being reported.
        std::string what = format("the module left the SSE control register MXCSR changed: 0x%04x -> 0x%04x",
                                  (unsigned)(c.mxcsrBefore & kMxcsrControlBits),
                                  (unsigned)(c.mxcsrAfter & kMxcsrControlBits));
        if ((c.mxcsrBefore ^ c.mxcsrAfter) & 0x6000)
            what += format(", rounding %s -> %s", roundingName(c.mxcsrBefore >> 13), roundingName(c.mxcsrAfter >> 13));
        if ((c.mxcsrBefore ^ c.mxcsrAfter) & 0x8000)
            what += (c.mxcsrAfter & 0x8000) ? ", flush-to-zero turned on" : ", flush-to-zero turned off";
        if ((c.mxcsrBefore ^ c.mxcsrAfter) & 0x0040)
            what += (c.mxcsrAfter & 0x0040) ? ", denormals-are-zero turned on" : ", denormals-are-zero turned off";
        if ((c.mxcsrBefore ^ c.mxcsrAfter) & 0x1F80)
            what += ", exception masks changed";
        problems.push_back(what + " (restored)");
    }
}

// ---- guarded areas for the result slots and the argument list -------------

bool mapGuarded(Guarded &g, size_t bytes)
{
    // Places the bytes so that the first one past them is the first byte of an inaccessible page.
    // With 4096-byte pages and one 8-byte slot, dataPages is 4096, the mapping 8192 and data
    // starts at map + 4088, so touching slot 1 at map + 4096 faults at once. With 0 bytes the
    // mapping is the guard page alone, and reading even entry 0 faults.
    size_t page = hostPageSize();
    g.dataPages = (bytes + page - 1) / page * page;
    g.mapLength = g.dataPages + page;
    g.map = (unsigned char *)hostPageMap(g.mapLength);
    if (!g.map)
        return false;
    hostPageProtect(g.map + g.dataPages, page, HOST_PAGE_NONE);
    g.data = g.map + g.dataPages - bytes;
    return true;
}

// Resets the area afterwards, so unmapping it again does nothing. The failure path in
// hostCallFunction relies on this when the second area was not mapped.
void unmapGuarded(Guarded &g)
{
    if (g.map)
        hostPageUnmap(g.map, g.mapLength);
    g = Guarded();
}

// ---- traps -----------------------------------------------------------------

[[noreturn]] void onModuleError(const char *id, const char *text)
{
    (void)id;
    // Outside a call there is no valid frame to jump to, and this function must not return, so the
    // process ends.
    if (!g_armed) {
        fprintf(stderr, "host: error report outside a call: %s\n", text ? text : "");
        abort();
    }
    // Copies byte by byte and keeps one byte for the terminator, so at most 4095 characters
    // survive. A null text gives an empty message.
    size_t i = 0;
    for (; text && text[i] && i + 1 < sizeof g_errorText; ++i)
        g_errorText[i] = text[i];
    g_errorText[i] = 0;
    // Disarmed only after the copy, and before control leaves. The reason is stored in g_jumpKind
    // because the exception path comes back without setjmp returning a second time.
    g_armed = 0;
    g_jumpKind = JUMP_ERROR;
    if (g_errorUnwinds)
        throw ErrorUnwind();
    HOST_LONGJMP(g_jump, JUMP_ERROR);
}

// The gateway call itself; an unwinding error call ends here.
void callGateway()
{
    // On the throwing path this catch lets the function return as though the gateway had ended
    // normally. g_jumpKind, set before the throw, is then the only sign that an error was
    // reported.
    try {
        g_call.gateway(g_call.nlhs, g_call.slots, g_call.nrhs, g_call.argv);
    } catch (const ErrorUnwind &) {
    }
}

void onModuleWarning(const char *text)
{
    g_warnings += text;
    g_warnings += '\n';
}

// Running out of storage ends the call by the same route as the module's own error, so the caller
// gets the text as an error status, or as a fault if other problems are found too.
[[noreturn]] void onStorageFailure(const char *text)
{
    onModuleError(nullptr, text);
}

#if defined(_WIN32)

PVOID g_handler = nullptr;

// Runs on the faulting thread after exception dispatch has finished, as if the module had called
// it. The longjmp is left to this point so that it does not leave from inside the system's
// dispatcher.
extern "C" void hostRecoverFromTrap(void)
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnclex");
#endif
    g_jumpKind = JUMP_FAULT;
    longjmp(g_jump, JUMP_FAULT);
}

LONG CALLBACK onException(EXCEPTION_POINTERS *info)
{
    // Faults outside the armed span or on other threads are passed on to whatever handlers they
    // would normally reach.
    if (!g_armed || GetCurrentThreadId() != g_callThread)
        return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD *r = info->ExceptionRecord;
    Trap t = {TRAP_OTHER, 0, ACCESS_UNKNOWN, (unsigned long)r->ExceptionCode};
    switch (r->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
        t.kind = TRAP_MEMORY;
        // For these two codes the first parameter tells the operation (0 read, 1 write, 8
        // execution) and the second the address touched.
        if (r->NumberParameters >= 2) {
            ULONG_PTR op = r->ExceptionInformation[0];
            t.access = op == 0 ? ACCESS_READ : op == 1 ? ACCESS_WRITE : op == 8 ? ACCESS_EXECUTE : ACCESS_UNKNOWN;
            t.address = (uintptr_t)r->ExceptionInformation[1];
        }
        break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
    case 0xC00002B4: // multiple floating-point faults
    case 0xC00002B5: // multiple floating-point traps
        t.kind = TRAP_ARITHMETIC;
        break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        t.kind = TRAP_INSTRUCTION;
        break;
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        break;
    // Codes not listed, such as those used for C++ exceptions or debugger messages, are part of
    // normal running and must reach their own handlers.
    default:
        return EXCEPTION_CONTINUE_SEARCH;
    }
    g_trap = t;
    g_armed = 0;
    // Resume in a function that jumps back to the loader's frame, on the
    // faulting stack, a little below where it was, with a null return
    // address as if it had been called.
    CONTEXT *c = info->ContextRecord;
#if defined(__i386__)
    uintptr_t sp = ((uintptr_t)c->Esp - 256) & ~(uintptr_t)15;
    sp -= sizeof(uintptr_t);
    *(uintptr_t *)sp = 0;
    c->Esp = (DWORD)sp;
    c->Eip = (DWORD)(uintptr_t)&hostRecoverFromTrap;
#elif defined(__x86_64__)
    // A function expects the stack pointer to be 16-byte aligned before the return address is
    // pushed. From 0x12FA38, taking off 256 gives 0x12F938, rounding down gives 0x12F930, and the
    // 8 bytes of the null return address leave 0x12F928. The 256 bytes also step over whatever the
    // interrupted code kept just below its stack pointer.
    uintptr_t sp = ((uintptr_t)c->Rsp - 256) & ~(uintptr_t)15;
    sp -= sizeof(uintptr_t);
    *(uintptr_t *)sp = 0;
    c->Rsp = sp;
    c->Rip = (DWORD64)(uintptr_t)&hostRecoverFromTrap;
#else
#error "no trap recovery for this processor"
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

void armTraps()
{
    g_callThread = GetCurrentThreadId();
    // The nonzero first argument puts this handler at the head of the list, so it sees the fault
    // before other vectored handlers and before any handler in the module's frames.
    g_handler = AddVectoredExceptionHandler(1, onException);
}

void disarmTraps()
{
    if (g_handler)
        RemoveVectoredExceptionHandler(g_handler);
    g_handler = nullptr;
}

#else // POSIX

// g_previous runs parallel to this list: the saved disposition of kTrapSignals[i] is
// g_previous[i].
const int kTrapSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
const int kTrapCount = sizeof kTrapSignals / sizeof kTrapSignals[0];
struct sigaction g_previous[kTrapCount];
#if !defined(HOST_UNDER_ASAN)
// An own stack for the handler, so that a module that overflows its stack
// is caught too.  Not under the address sanitizer, which keeps its own and
// wants the jump back to start on the thread's stack.
alignas(16) unsigned char g_trapStack[64 * 1024];
stack_t g_previousStack;
// True only while the signal stack is ours. If it could not be set, the handler runs on the
// thread's stack and disarmTraps has nothing to put back.
bool g_stackSet = false;
#endif

void onSignal(int signal, siginfo_t *info, void *context)
{
    // Reached for a fault in the short spans where the handlers are installed but the call is not
    // armed, and for signals raised on other threads then. Returning runs the faulting instruction
    // again, this time under the earlier disposition.
    if (!g_armed) {
        // Not ours: put back the previous disposition and fault again.
        for (int i = 0; i < kTrapCount; ++i)
            if (kTrapSignals[i] == signal)
                sigaction(signal, &g_previous[i], nullptr);
        return;
    }
    g_armed = 0;
    // Everything needed later is copied into a plain record, because info and context are gone
    // after the jump. The description is built in hostCallFunction, since allocating strings
    // inside a signal handler could deadlock on the allocator.
    Trap t = {TRAP_OTHER, (uintptr_t)info->si_addr, ACCESS_UNKNOWN, (unsigned long)signal};
    if (signal == SIGSEGV || signal == SIGBUS)
        t.kind = TRAP_MEMORY;
    else if (signal == SIGFPE)
        t.kind = TRAP_ARITHMETIC;
    else if (signal == SIGILL)
        t.kind = TRAP_INSTRUCTION;
#if defined(__x86_64__) || defined(__i386__)
    // The page-fault error code: bit 1 set for a write, bit 4 for an
    // instruction fetch.  Only meaningful when the trap was a page fault.
    const ucontext_t *uc = (const ucontext_t *)context;
    // Trap number 14 is the processor's page fault. An error code of 0x4 then gives a read, 0x6 a
    // write and 0x14 an instruction fetch. For other memory traps the access stays unknown.
    if (t.kind == TRAP_MEMORY && uc->uc_mcontext.gregs[REG_TRAPNO] == 14) {
        unsigned long err = (unsigned long)uc->uc_mcontext.gregs[REG_ERR];
        t.access = (err & 0x10) ? ACCESS_EXECUTE : (err & 2) ? ACCESS_WRITE : ACCESS_READ;
    }
#else
    (void)context;
#endif
    g_trap = t;
    g_jumpKind = JUMP_FAULT;
    siglongjmp(g_jump, JUMP_FAULT);
}

void armTraps()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onSignal;
    // SA_SIGINFO delivers the address and register context. SA_NODEFER leaves the signal unblocked
    // while the handler runs, so a further fault inside it is delivered again and finds g_armed
    // already 0.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
#if !defined(HOST_UNDER_ASAN)
    stack_t stack;
    stack.ss_sp = g_trapStack;
    stack.ss_size = sizeof g_trapStack;
    stack.ss_flags = 0;
    // The signal stack must be in place before the handlers that ask for it. If setting it fails,
    // SA_ONSTACK is left out and trapping still works, except when the stack itself has
    // overflowed.
    g_stackSet = sigaltstack(&stack, &g_previousStack) == 0;
    if (g_stackSet)
        action.sa_flags |= SA_ONSTACK;
#endif
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kTrapCount; ++i)
        sigaction(kTrapSignals[i], &action, &g_previous[i]);
}

// Handlers go back first and the signal stack after them, so the stack is not taken away while our
// handler could still be entered on it.
void disarmTraps()
{
    for (int i = 0; i < kTrapCount; ++i)
        sigaction(kTrapSignals[i], &g_previous[i], nullptr);
#if !defined(HOST_UNDER_ASAN)
    if (g_stackSet)
        sigaltstack(&g_previousStack, nullptr);
    g_stackSet = false;
#endif
}

#endif

// ---- describing what the module did ----------------------------------------

std::string describeArray(const mxArray *a)
{
    // Gives text such as "double 3x4 complex". It reads the header, so the array must be live.
    std::string text = mxGetClassName(a);
    text += ' ';
    mwSize n = mxGetNumberOfDimensions(a);
    const mwSize *d = mxGetDimensions(a);
    for (mwSize i = 0; i < n; ++i)
        text += format(i ? "x%lu" : "%lu", (unsigned long)d[i]);
    if (mxIsComplex(a))
        text += " complex";
    return text;
}

// Depth-first search for target in root and everything under it. The path is put together on the
// way back from the hit, outer steps in front: cell 2 in field "x" of a 1x1 struct gives `, field
// "x", cell 2`. On failure path is left as it was.
bool findUnder(const mxArray *root, const mxArray *target, std::string &path,
               std::unordered_set<const mxArray *> &seen)
{
    // Compared before anything is read, so a match needs no look inside the array.
    if (root == target)
        return true;
    // A child that is no longer live is not opened, and an array already visited is not searched
    // again, which bounds the search when arrays are shared or form a cycle.
    if (!hostMxIsLive(root) || !seen.insert(root).second)
        return false;
    size_t count = mxGetNumberOfElements(root);
    if (mxIsStruct(root)) {
        int fields = mxGetNumberOfFields(root);
        for (size_t e = 0; e < count; ++e)
            for (int f = 0; f < fields; ++f) {
                std::string sub;
                if (findUnder(mxGetFieldByNumber(root, e, f), target, sub, seen)) {
                    // The element number is named only for struct arrays of more than one element;
                    // for a single one it would say nothing.
                    path = (count > 1 ? format(", element %lu", (unsigned long)e) : std::string()) + ", field \"" +
                           mxGetFieldNameByNumber(root, f) + "\"" + sub;
                    return true;
                }
            }
    } else if (mxIsCell(root)) {
        for (size_t e = 0; e < count; ++e) {
            std::string sub;
            if (findUnder(mxGetCell(root, e), target, sub, seen)) {
                path = format(", cell %lu", (unsigned long)e) + sub;
                return true;
            }
        }
    }
    return false;
}

// "argument 2 (prhs[1]), field "x"" or what else the array is to this call.
std::string nameArray(const mxArray *a, bool callOwned)
{
    // Arguments are tried in order, so an array passed twice is named by its first position. The
    // set of visited arrays is new for each argument, and null arguments are skipped.
    for (int k = 0; k < g_call.argCount; ++k) {
        std::string path;
        std::unordered_set<const mxArray *> seen;
        if (g_call.args[k] && findUnder(g_call.args[k], a, path, seen))
            return format("argument %d (prhs[%d])", k + 1, k) + path + " [" + describeArray(a) + "]";
    }
    if (callOwned)
        return "an array the module created during the call [" + describeArray(a) + "]";
    return "an array made before the call that is not an argument [" + describeArray(a) + "]";
}

const char *accessWord(Access a)
{
    switch (a) {
    case ACCESS_READ: return "read";
    case ACCESS_WRITE: return "write";
    case ACCESS_EXECUTE: return "execution";
    default: return "access";
    }
}

// Explains an address by trying the result slots, then the argument list, then the array library's
// own records. It has to run before hostMxEndCall and before the two areas are unmapped, since the
// arrays and mappings it refers to must still be there.
std::string describeMemoryTrap(const Trap &t)
{
    const CallState &c = g_call;
    const unsigned char *p = (const unsigned char *)t.address;
    Access access = t.access;
    std::string where;
    if (p >= c.slotArea.map && p < c.slotArea.map + c.slotArea.mapLength) {
        // Counted from slot 0, not from the start of the mapping. With slots at map + 4088, a
        // fault at map + 4096 is 8 bytes on and so slot 1. The number is used only when the
        // address lies in the guard page.
        long slot = (long)((p - (const unsigned char *)c.slots) / (ptrdiff_t)sizeof(mxArray *));
        if (p >= c.slotArea.map + c.slotArea.dataPages)
            where = format("result slot %ld (plhs[%ld]), but the host handed only %d slot%s for nlhs = %d", slot, slot,
                           c.slotCount, c.slotCount == 1 ? "" : "s", c.nlhs);
        else
            where = "memory just before the result slots";
    } else if (p >= c.argArea.map && p < c.argArea.map + c.argArea.mapLength) {
        long slot = (long)((p - (const unsigned char *)c.argv) / (ptrdiff_t)sizeof(mxArray *));
        // The guard page means reading past the last argument, as a module does when it uses
        // prhs[1] without checking nrhs.
        if (p >= c.argArea.map + c.argArea.dataPages)
            where = format("argument slot %ld (prhs[%ld]), but only %d argument%s given (nrhs = %d)", slot, slot,
                           c.argCount, c.argCount == 1 ? " was" : "s were", c.nrhs);
        else if (p >= (const unsigned char *)c.argv) {
            if (access == ACCESS_UNKNOWN)
                access = ACCESS_WRITE; // readable memory: only a write faults
            where = format("the argument list itself (prhs[%ld]), which is read-only", slot);
        } else
            where = "memory just before the argument list";
    } else {
        HostMxLocation loc;
        // Lookup by address covers the space around the data as well, so near misses can be tied
        // to an array or block. The zone tells which side was hit.
        if (hostMxLocate(p, &loc)) {
            std::string owner;
            if (loc.kind == HOST_LOC_ARRAY)
                owner = std::string(loc.imaginary ? "the imaginary data of " : "the data of ") +
                        nameArray(loc.array, loc.callOwned != 0);
            else
                owner = format("a %lu-byte block from %s", (unsigned long)loc.bytes, loc.zeroed ? "mxCalloc" : "mxMalloc") +
                        (loc.callOwned ? " taken during the call" : " taken before the call");
            switch (loc.zone) {
            // The byte right after the end counts as 1 beyond: for 80 bytes of data, offset 80
            // gives 80 - 80 + 1 = 1.
            case HOST_ZONE_PAST_END:
                where = format("past the end of ") + owner +
                        format(": byte offset %ld, %ld byte(s) beyond its %lu byte(s)", (long)loc.offset,
                               (long)(loc.offset - (ptrdiff_t)loc.bytes + 1), (unsigned long)loc.bytes);
                break;
            case HOST_ZONE_BEFORE_START:
                where = "before the start of " + owner + format(": byte offset %ld", (long)loc.offset);
                break;
            case HOST_ZONE_DATA:
                // Argument data stays readable during the call, so a fault in it without further
                // detail is taken for a write.
                if (access == ACCESS_UNKNOWN)
                    access = ACCESS_WRITE;
                where = "into " + owner + format(" at byte offset %ld of %lu", (long)loc.offset, (unsigned long)loc.bytes);
                if (!loc.callOwned)
                    where += "; argument data is read-only during a call";
                break;
            }
        } else if (t.address < 65536) {
            where = "near a null pointer";
        } else {
            where = "memory outside every array, block and slot the host handed";
        }
    }
    return format("fault in the module: %s ", accessWord(access)) + where + format(" (address 0x%lx)", (unsigned long)t.address);
}

// The number in the text is a signal number on POSIX systems and an exception code on Windows.
std::string describeTrap(const Trap &t)
{
    switch (t.kind) {
    case TRAP_MEMORY:
        return describeMemoryTrap(t);
    case TRAP_ARITHMETIC:
        return format("fault in the module: arithmetic trap (%s 0x%lx), e.g. an integer division by zero or an "
                      "unmasked floating-point exception",
#if defined(_WIN32)
                      "exception",
#else
                      "signal",
#endif
                      t.code);
    case TRAP_INSTRUCTION:
        return format("fault in the module: illegal or privileged instruction (code 0x%lx)", t.code);
    default:
        return format("fault in the module: trap 0x%lx", t.code);
    }
}

// Walks one result and all arrays under it, adding a problem for each array that cannot be handed
// to the caller. The tests go from what needs no access to what reads the array: null, live, made
// during this call, not yet seen. A branch that fails is not followed further.
void checkResult(const mxArray *a, const std::string &where, std::unordered_set<const mxArray *> &seen,
                 std::vector<std::string> &problems)
{
    if (!a)
        return;
    if (!hostMxIsLive(a)) {
        problems.push_back(where + " holds a pointer that is no live array");
        return;
    }
    // Catches a module that returns an argument, or a part of one, instead of a copy. The caller
    // already owns that array, so keeping it as a result would give it two owners.
    if (!hostMxIsCallArray(a)) {
        problems.push_back(where + " holds " + nameArray(a, false) + ", which the module did not create");
        return;
    }
    // The set is shared by all slots of a call, so the same array in plhs[0] and plhs[1], or in
    // two cells, is reported. Ownership of results must be a tree; the test also ends the walk if
    // an array contains itself.
    if (!seen.insert(a).second) {
        problems.push_back(where + " holds an array that is stored more than once in the results");
        return;
    }
    size_t count = mxGetNumberOfElements(a);
    if (mxIsStruct(a)) {
        int fields = mxGetNumberOfFields(a);
        for (size_t e = 0; e < count; ++e)
            for (int f = 0; f < fields; ++f)
                checkResult(mxGetFieldByNumber(a, e, f),
                            where + format(", element %lu field \"%s\"", (unsigned long)e, mxGetFieldNameByNumber(a, f)),
                            seen, problems);
    } else if (mxIsCell(a)) {
        for (size_t e = 0; e < count; ++e)
            checkResult(mxGetCell(a, e), where + format(", cell %lu", (unsigned long)e), seen, problems);
    }
}

std::string join(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &p : parts) {
        if (!text.empty())
            text += "; ";
        text += p;
    }
    return text;
}

// The answer when the gateway was not run. It reports a fault, with a "host:" prefix that sets it
// apart from the "fault in the module:" texts.
HostCallStatus refuse(char *message, size_t size, const std::string &text)
{
    setText(message, size, "host: " + text);
    return HOST_CALL_FAULT;
}

} // namespace

extern "C" {

// The flag is read when an error is reported, so the setting holds for all later calls until it is
// changed.
void hostSetErrorUnwinds(int unwinds)
{
    g_errorUnwinds = unwinds != 0;
}

// Runs one gateway call in fixed stages: check, map and protect, arm, call, disarm and restore,
// describe, then release. Problems found after the gateway returns turn even a normal end into a
// fault. Results are handed over only on HOST_CALL_OK; otherwise the slots in results are null and
// everything made during the call is released.
HostCallStatus hostCallFunction(HostGateway gateway, int nlhs, mxArray **results, int nrhs,
                                const mxArray *const *args, char *message, size_t messageSize)
{
    setText(message, messageSize, "");
    // A gateway may store plhs[0] even when nlhs is 0, so there is at least one slot, and results
    // must have room for it.
    const int slotCount = nlhs > 1 ? nlhs : 1;
    // Done before the checks, so the caller finds nulls rather than leftovers however the call
    // ends.
    if (results)
        for (int i = 0; i < slotCount; ++i)
            results[i] = nullptr;
    if (g_busy)
        return refuse(message, messageSize, "a call is already running");
    if (!gateway)
        return refuse(message, messageSize, "no gateway to call");
    if (!results)
        return refuse(message, messageSize, "no array for the results");
    const int argCount = nrhs > 0 ? nrhs : 0;
    if (argCount > 0 && !args)
        return refuse(message, messageSize, "no argument list");
    // A null argument is allowed and passed on as null; the later steps skip it. Any other pointer
    // must be a live array, because fingerprinting and protection read it.
    for (int k = 0; k < argCount; ++k)
        if (args[k] && !hostMxIsLive(args[k]))
            return refuse(message, messageSize, format("argument %d is no live array", k + 1));

    g_busy = true;
    CallState &c = g_call;
    // Clears the pointers, areas and fingerprints of the previous call.
    c = CallState();
    c.gateway = gateway;
    c.nlhs = nlhs;
    c.nrhs = nrhs;
    c.slotCount = slotCount;
    c.argCount = argCount;
    c.args = args;
    if (!mapGuarded(c.slotArea, (size_t)slotCount * sizeof(mxArray *)) ||
        !mapGuarded(c.argArea, (size_t)argCount * sizeof(mxArray *))) {
        unmapGuarded(c.slotArea);
        unmapGuarded(c.argArea);
        g_busy = false;
        return refuse(message, messageSize, "cannot map the result slots");
    }
    c.slots = (mxArray **)c.slotArea.data;
    c.argv = (const mxArray **)c.argArea.data;
    // The list is filled while its pages are still writable and made read-only right after, so a
    // module that assigns to prhs[k] faults.
    for (int k = 0; k < argCount; ++k)
        c.argv[k] = args[k];
    hostPageProtect(c.argArea.map, c.argArea.dataPages, HOST_PAGE_READ);

    c.headerBefore.assign((size_t)argCount, 0);
    c.dataBefore.assign((size_t)argCount, 0);
    for (int k = 0; k < argCount; ++k) {
        if (args[k]) {
            // Hashes first, while the argument is known to be as the caller passed it, then makes
            // its data read-only. Writes to the data trap at the instruction; changes that slip
            // past the protection, such as to the header, show up when the hashes are compared
            // after the call.
            hostMxFingerprint(args[k], &c.headerBefore[(size_t)k], &c.dataBefore[(size_t)k]);
            hostMxProtect(args[k], 1);
        }
    }
    g_warnings.clear();
    g_errorText[0] = 0;
    // From here on new arrays and blocks belong to the call. The arguments were made earlier and
    // so do not count as the call's own, which checkResult and the fault descriptions depend on.
    hostMxBeginCall();
    hostSetMexHandlers(onModuleError, onModuleWarning);
    hostMxSetFailureHandler(onStorageFailure);
    // Saved last before arming, so that the comparison covers little more than the gateway itself.
    readFpControl(&c.x87Before, &c.mxcsrBefore);
    armTraps();

    g_jumpKind = JUMP_NONE;
    // The frame that holds the jump buffer must stay active while a jump is possible, which is why
    // this is done here and not in a helper. The code after it relies on g_jumpKind, because an
    // error that unwinds arrives with setjmp having returned just once.
    if (HOST_SETJMP(g_jump) == 0) {
        g_armed = 1;
        callGateway();
        g_armed = 0;
    }
    g_armed = 0;
    const int jump = g_jumpKind;

    // From here a fault is the host's own and goes to the previous handlers.
    disarmTraps();
    // The module's state has to be read before the saved one is written over it. Restoring at once
    // lets the rest of the host run with its own rounding and masks.
    readFpControl(&c.x87After, &c.mxcsrAfter);
    writeFpControl(c.x87Before, c.mxcsrBefore);
    hostSetMexHandlers(nullptr, nullptr);
    hostMxSetFailureHandler(nullptr);
    // The caller gets its arguments back writable on every path, including after a fault.
    for (int k = 0; k < argCount; ++k)
        if (args[k])
            hostMxProtect(args[k], 0);

    HostCallStatus status = HOST_CALL_OK;
    std::string report;
    // Described now, while the arrays and blocks of the call still exist and can be looked up.
    if (jump == JUMP_FAULT) {
        status = HOST_CALL_FAULT;
        report = describeTrap(g_trap);
    } else if (jump == JUMP_ERROR) {
        status = HOST_CALL_ERROR;
        report = g_errorText;
    }

    std::vector<std::string> problems;
    char misuse[2048];
    if (hostMxTakeMisuse(misuse, sizeof misuse))
        problems.push_back(std::string("misuse of the array interface: ") + misuse);
    for (int k = 0; k < argCount; ++k) {
        if (!args[k])
            continue;
        uint64_t header, data;
        hostMxFingerprint(args[k], &header, &data);
        // A header change is reported alone: once dimensions or data pointers differ, a difference
        // in the data hash adds nothing.
        if (header != c.headerBefore[(size_t)k])
            problems.push_back(format("argument %d (prhs[%d]) was changed: its class, dimensions, fields or data "
                                      "pointers differ after the call",
                                      k + 1, k));
        else if (data != c.dataBefore[(size_t)k])
            problems.push_back(format("argument %d (prhs[%d]) was changed: its element data differs after the call",
                                      k + 1, k));
    }
    describeFpChange(problems);
    // The slots are examined only after a normal return. After an error or a trap they may be half
    // filled, and their arrays are released in any case.
    if (status == HOST_CALL_OK) {
        std::unordered_set<const mxArray *> seen;
        for (int i = 0; i < slotCount; ++i)
            checkResult(c.slots[i], format("result slot %d (plhs[%d])", i, i), seen, problems);
    }

    // Any problem makes the status a fault, and the earlier report is kept within the new text. A
    // module that writes to an argument and then reports "bad size" gives the problem first and
    // then the error "bad size" in quotes.
    if (!problems.empty()) {
        if (status == HOST_CALL_FAULT)
            report += "; also: " + join(problems);
        else if (status == HOST_CALL_ERROR)
            report = "fault in the module: " + join(problems) + "; the call then reported the error \"" + report + "\"";
        else
            report = "fault in the module: " + join(problems);
        status = HOST_CALL_FAULT;
    }

    // The slots are copied out before the area is unmapped, and passed as the roots to keep.
    // Temporary arrays and blocks that the module left behind are released here.
    if (status == HOST_CALL_OK) {
        for (int i = 0; i < slotCount; ++i)
            results[i] = c.slots[i];
        hostMxEndCall(results, (size_t)slotCount);
    } else {
        // With no roots kept, everything made during the call goes. The report is already plain
        // text and does not refer to it.
        hostMxEndCall(nullptr, 0);
    }
    unmapGuarded(c.slotArea);
    unmapGuarded(c.argArea);
    // The list belongs to the caller and may be gone once this returns.
    c.args = nullptr;
    g_busy = false;
    setText(message, messageSize, report);
    return status;
}

// Keeps the promise of hostCallFunction for a null module too: the result slots are set to null
// before the refusal.
HostCallStatus hostCall(HostModule *module, int nlhs, mxArray **results, int nrhs, const mxArray *const *args,
                        char *message, size_t messageSize)
{
    if (!module) {
        if (results)
            for (int i = 0; i < (nlhs > 1 ? nlhs : 1); ++i)
                results[i] = nullptr;
        return refuse(message, messageSize, "no module");
    }
    return hostCallFunction(module->gateway, nlhs, results, nrhs, args, message, messageSize);
}

// Returns an object to be freed with hostUnloadModule, or null with the reason in error. A library
// without mexFunction is refused, while mexVersion is optional.
HostModule *hostLoadModule(const char *path, char *error, size_t errorSize)
{
    setText(error, errorSize, "");
    if (!path) {
        setText(error, errorSize, "no module path");
        return nullptr;
    }
    HostModule *m = new HostModule();
    void *gateway = nullptr;
    void *version = nullptr;
#if defined(_WIN32)
    m->handle = LoadLibraryA(path);
    if (!m->handle) {
        // Read at once, since later system calls may overwrite the code.
        DWORD code = GetLastError();
        char text[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                       nullptr);
        size_t n = strlen(text);
        // System messages end in a line break, which would split the one-line error text.
        while (n && (text[n - 1] == '\n' || text[n - 1] == '\r'))
            text[--n] = 0;
        setText(error, errorSize, format("cannot load %s: error %lu %s", path, (unsigned long)code, text));
        delete m;
        return nullptr;
    }
    gateway = (void *)GetProcAddress(m->handle, "mexFunction");
    version = (void *)GetProcAddress(m->handle, "mexVersion");
#else
    // Clears any older error, so that the text fetched after a failed dlopen belongs to it.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail the load here, with a message, instead of in the
    // middle of a call. RTLD_LOCAL keeps the module's symbols to itself, since every module
    // exports the same names.
    m->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m->handle) {
        const char *why = dlerror();
        setText(error, errorSize, format("cannot load %s: %s", path, why ? why : "unknown reason"));
        delete m;
        return nullptr;
    }
    gateway = dlsym(m->handle, "mexFunction");
    version = dlsym(m->handle, "mexVersion");
#endif
    if (!gateway) {
        setText(error, errorSize, format("%s exports no mexFunction", path));
        // The library is open at this point, so the full unload is needed, not just the delete
        // used when opening failed.
        hostUnloadModule(m);
        return nullptr;
    }
    // Copies the bits of the object pointer into the function pointer, as a direct cast between
    // the two kinds is not guaranteed by the language.
    memcpy(&m->gateway, &gateway, sizeof gateway);
    if (version) {
        const char *(*versionFunction)(void);
        memcpy(&versionFunction, &version, sizeof version);
        // The text is copied into the module object, and a null return is stored as an empty
        // string.
        const char *text = versionFunction();
        m->hasVersion = true;
        m->version = text ? text : "";
    }
    return m;
}

// Closes the library before the object goes. Gateway pointers handed out by hostModuleGateway
// point into the unloaded code afterwards and must not be used. A null module is ignored.
void hostUnloadModule(HostModule *module)
{
    if (!module)
        return;
#if defined(_WIN32)
    if (module->handle)
        FreeLibrary(module->handle);
#else
    if (module->handle)
        dlclose(module->handle);
#endif
    delete module;
}

// The pointer belongs to the module object and ends with it. Null means either no module or one
// without mexVersion.
const char *hostModuleVersion(const HostModule *module)
{
    return module && module->hasVersion ? module->version.c_str() : nullptr;
}

HostGateway hostModuleGateway(const HostModule *module)
{
    return module ? module->gateway : nullptr;
}

const char *hostCallStatusName(HostCallStatus status)
{
    switch (status) {
    case HOST_CALL_OK: return "ok";
    case HOST_CALL_ERROR: return "error";
    case HOST_CALL_FAULT: return "fault";
    default: return "unknown";
    }
}

// Points into the buffer that the next accepted call clears and refills, so a caller that needs
// the text longer must copy it.
const char *hostLastCallWarnings(void) { return g_warnings.c_str(); }
size_t hostLiveArrayCount(void) { return hostMxLiveArrays(); }
size_t hostLiveBlockCount(void) { return hostMxLiveBlocks(); }
// The peak starts afresh when a call begins, so it has to be read before the next one.
size_t hostLastCallPeakBlockBytes(void) { return hostMxCallPeakBlockBytes(); }

} // extern "C"
