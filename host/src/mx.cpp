// The array library of the stand-in host.
//
// Every element plane (real and imaginary) and every mxCalloc/mxMalloc block
// gets pages of its own, placed so that its last byte ends exactly at a page
// boundary followed by an inaccessible guard page.  Any access past the end
// then faults at once instead of silently reading a neighbour, and the loader
// can make argument data read-only for the length of a call.  Headers
// (class, dimensions, fields) live on the ordinary heap and are checked by
// fingerprint instead.

#include "matrix.h"
#include "host_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Written by newArray and hashed into the header fingerprint, so an overwritten header shows up
// there. Whether a handle is valid is decided by membership in arrays(), not by this value.
const uint32_t kArrayMagic = 0x6d784172u;

// One guarded mapping. The order in memory is unused space, data, then the guard page, and
// mapLength covers all of it. A plane of zero bytes still has a mapping: its data pointer is
// non-null and points at the guard page itself. A null map means nothing was mapped.
struct Plane {
    unsigned char *map = nullptr; // start of the mapping
    size_t mapLength = 0;         // data pages plus the guard page
    size_t dataPages = 0;         // bytes of accessible pages before the guard
    unsigned char *data = nullptr;
    // The size asked for, without rounding; copies and fingerprints use it as the length of the
    // data.
    size_t bytes = 0;
};

// Record of one mxCalloc/mxMalloc block, kept in blocks() under its data address. It holds no heap
// storage, so a jump out of takeBlock leaves nothing of it behind.
struct Block {
    Plane plane;
    bool zeroed;
    // Set when the block was taken during a call; hostMxEndCall releases such blocks without
    // exception.
    bool callOwned;
};

} // namespace

// The header behind each mxArray handle. Numeric, char and logical arrays keep their elements in
// re (and im when complex) and have no children. Cells and structures are the reverse: no planes,
// only child handles, where a null child is an element not yet set.
struct mxArray_tag {
    uint32_t magic;
    mxClassID classId;
    bool complex;
    // True from creation inside a call until hostMxEndCall hands a kept array over to the host. It
    // decides what the module may change or destroy.
    bool callOwned;
    std::vector<mwSize> dims;
    // Product of dims, worked out once in newArray; the index checks for cells and structures rely
    // on it.
    size_t count;
    size_t elementSize;
    Plane re, im;
    std::vector<std::string> fieldNames;  // structures
    std::vector<mxArray *> children;      // cells: count; structures: count * fields
};

namespace {

// Registry of the live arrays, which lets a stale or foreign pointer be tested without reading
// through it. The set is allocated on first use and never deleted, so lookups still work while
// other static objects are being destroyed at exit.
std::unordered_set<mxArray *> &arrays()
{
    static std::unordered_set<mxArray *> *set = new std::unordered_set<mxArray *>();
    return *set;
}

// Registry of the live blocks, keyed by the exact pointer handed out. Like arrays(), it is never
// deleted.
std::unordered_map<void *, Block> &blocks()
{
    static std::unordered_map<void *, Block> *map = new std::unordered_map<void *, Block>();
    return *map;
}

// True between hostMxBeginCall and hostMxEndCall. It sets the owner of new arrays and blocks,
// turns on the ownership checks, and sends misuse reports to g_misuse instead of stderr.
bool g_inCall = false;
// Bytes of the call's live mxCalloc/mxMalloc blocks, and their peak since
// the call began: what a module needs beyond its arguments and results.
size_t g_callBlockBytes = 0;
size_t g_callBlockPeak = 0;
void (*g_failureHandler)(const char *) = nullptr;
std::string g_misuse;

// The attribute has the compiler check the arguments of each report against its format string.
void misuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Reports a wrong use of the interface and returns, so the caller has to go on with some fallback
// value. During a call the texts pile up in g_misuse, joined by "; ", until hostMxTakeMisuse
// collects them. One text is cut at 511 characters.
void misuse(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (g_inCall) {
        if (!g_misuse.empty())
            g_misuse += "; ";
        g_misuse += text;
    } else {
        fprintf(stderr, "host: %s\n", text);
    }
}

[[noreturn]] void outOfStorage(const char *what)
{
    char text[256];
    snprintf(text, sizeof text, "Out of memory (%s).", what);
    // The handler is expected to leave by a jump. If it returns, or if no call is running, the
    // process stops below, because callers go on as if this function never comes back.
    if (g_inCall && g_failureHandler)
        g_failureHandler(text);
    fprintf(stderr, "host: %s\n", text);
    abort();
}

// Asks the system once and keeps the answer; zero marks "not asked yet".
size_t pageSizeValue()
{
    static size_t size = 0;
    if (size == 0) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size = info.dwPageSize;
#else
        size = (size_t)sysconf(_SC_PAGESIZE);
#endif
    }
    return size;
}

// Data of `bytes` bytes ending at the guard page, its start aligned to
// `alignment` (a power of two; the space before it stays accessible).
bool mapPlane(Plane &plane, size_t bytes, size_t alignment)
{
    // With 4096-byte pages, 24 bytes aligned to 8 give padded = 24 and dataPages = 4096. The
    // mapping is 8192 bytes long, data starts at offset 4072, and byte 24 is the first of the
    // guard page. Zero bytes give dataPages = 0, leaving the guard page alone.
    const size_t page = pageSizeValue();
    size_t padded = (bytes + alignment - 1) & ~(alignment - 1);
    // The first test catches the rounding above wrapping past SIZE_MAX. The second leaves room for
    // rounding up to a whole page and for adding the guard page.
    if (padded < bytes || padded > SIZE_MAX - 2 * page)
        return false;
    size_t dataPages = (padded + page - 1) / page * page;
    void *map = hostPageMap(dataPages + page);
    if (!map)
        return false;
    // A plane without its guard would let overruns pass unseen, so a failure here counts as a
    // failure of the whole mapping. The plane is filled in only after this point and stays
    // untouched on failure.
    if (!hostPageProtect((unsigned char *)map + dataPages, page, HOST_PAGE_NONE)) {
        hostPageUnmap(map, dataPages + page);
        return false;
    }
    plane.map = (unsigned char *)map;
    plane.mapLength = dataPages + page;
    plane.dataPages = dataPages;
    plane.data = plane.map + dataPages - padded;
    plane.bytes = bytes;
    return true;
}

// Resetting the plane makes a second call do nothing, and makes the call harmless for planes that
// were never mapped, such as im of a real array.
void unmapPlane(Plane &plane)
{
    if (plane.map)
        hostPageUnmap(plane.map, plane.mapLength);
    plane = Plane();
}

// The range test relies on the integer classes having consecutive values in mxClassID. Char and
// logical are not numeric here, which is why they cannot be made complex.
bool isNumericClass(mxClassID id)
{
    return id == mxDOUBLE_CLASS || id == mxSINGLE_CLASS || (id >= mxINT8_CLASS && id <= mxUINT64_CLASS);
}

// Zero marks a class that has no elements. mxCreateNumericArray must replace such a class before
// newArray sees it, since newArray divides by this size.
size_t elementSizeOf(mxClassID id)
{
    switch (id) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
    case mxINT8_CLASS: case mxUINT8_CLASS: case mxLOGICAL_CLASS: return 1;
    case mxCELL_CLASS: case mxSTRUCT_CLASS: return sizeof(mxArray *);
    default: return 0;
    }
}

// Dimensions as stored: at least two, trailing singletons after the second
// dropped.
std::vector<mwSize> normalDims(mwSize ndim, const mwSize *dims)
{
    std::vector<mwSize> d;
    // A count without a list is reported and then treated as no dimensions at all, which gives a
    // 0-by-0 array.
    if (ndim > 0 && !dims) {
        misuse("null dimension list for %lu dimensions", (unsigned long)ndim);
        ndim = 0;
    }
    for (mwSize i = 0; i < ndim; ++i)
        d.push_back(dims[i]);
    // No dimensions become {0, 0} and {5} becomes {5, 1}. Below, {2, 3, 1, 1} shrinks to {2, 3},
    // while {2, 1, 3} stays because its singleton is not trailing. The shape queries read dims[0]
    // unchecked and count on at least two entries.
    if (d.size() == 0)
        d = {0, 0};
    else if (d.size() == 1)
        d.push_back(1);
    while (d.size() > 2 && d.back() == 1)
        d.pop_back();
    return d;
}

// All arrays are made and registered here. The elements start as zeros because freshly mapped
// pages do. Cells and structures come back with an empty children list, which the caller must
// size.
mxArray *newArray(mxClassID id, std::vector<mwSize> dims, bool complex)
{
    // Running out ends the call by a jump, which skips destructors: the
    // dimension list (the only heap storage held here; callers move theirs
    // in) is released by hand first.
    auto fail = [&dims](const char *what) {
        std::vector<mwSize>().swap(dims);
        outOfStorage(what);
    };
    size_t count = 1;
    for (mwSize d : dims) {
        // Tested before multiplying, so the product cannot wrap; d != 0 also keeps the division
        // valid. Once a zero dimension has made count zero, later dimensions cannot trip the test.
        if (d != 0 && count > SIZE_MAX / d)
            fail("element count overflows");
        count *= d;
    }
    const size_t elementSize = elementSizeOf(id);
    const bool flat = id != mxCELL_CLASS && id != mxSTRUCT_CLASS;
    if (flat && count > SIZE_MAX / elementSize)
        fail("array too large");
    Plane re, im;
    if (flat) {
        if (!mapPlane(re, count * elementSize, elementSize))
            fail("array data");
        if (complex && !mapPlane(im, count * elementSize, elementSize)) {
            // The array is not registered yet, so hostMxEndCall could not find this plane; it has
            // to be released before the jump.
            unmapPlane(re);
            fail("array data");
        }
    }
    mxArray *a = new mxArray_tag();
    a->magic = kArrayMagic;
    a->classId = id;
    a->complex = complex;
    // An array made during a call belongs to that call, one made outside belongs to the host.
    a->callOwned = g_inCall;
    a->dims = std::move(dims);
    a->count = count;
    a->elementSize = elementSize;
    a->re = re;
    a->im = im;
    arrays().insert(a);
    return a;
}

// Only looks the pointer up and never reads through it, so a freed handle can be passed. Later
// code reads a header only after this test has succeeded.
bool live(const mxArray *a)
{
    return a && arrays().count(const_cast<mxArray *>(a)) != 0;
}

// A null or dead handle is reported, and queries answer as for an empty
// double array.
bool usable(const mxArray *a, const char *function)
{
    if (live(a))
        return true;
    misuse("%s called with %s", function, a ? "a handle that is no live array" : "a null array");
    return false;
}

// Frees one header and its planes but leaves the children alone. A parent may therefore keep a
// handle to a freed child; the tree walks test live() on each child before reading it.
void freeNode(mxArray *a)
{
    arrays().erase(a);
    unmapPlane(a->re);
    unmapPlane(a->im);
    a->magic = 0;
    delete a;
}

// Destroys an array and the arrays under it.  During a call only the call's
// own arrays go: an argument placed into a call array stays the caller's.
void destroyTree(mxArray *a, std::unordered_set<mxArray *> &seen)
{
    // Liveness comes first because a child may already have been freed. The seen set ends cycles
    // and keeps an array that hangs in two places from being freed twice.
    if (!live(a) || !seen.insert(a).second)
        return;
    if (g_inCall && !a->callOwned)
        return;
    for (mxArray *c : a->children)
        destroyTree(c, seen);
    freeNode(a);
}

// Folds the bytes into h one at a time, so their order matters and several fields can be chained
// through the same h.
void hashBytes(uint64_t &h, const void *data, size_t n)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
}

// Hashes a whole tree into two values, so that a changed header can be told from changed elements.
// The plane addresses go into the header hash, which means that a swapped data pointer shows even
// when the contents are equal.
void fingerprint(const mxArray *a, uint64_t &header, uint64_t &data, std::unordered_set<const mxArray *> &seen)
{
    // The handle itself is hashed before any early return. A replaced child changes the result
    // even if the new one is dead or was already visited.
    hashBytes(header, &a, sizeof a);
    if (!live(a) || !seen.insert(a).second)
        return;
    hashBytes(header, &a->magic, sizeof a->magic);
    hashBytes(header, &a->classId, sizeof a->classId);
    hashBytes(header, &a->complex, sizeof a->complex);
    size_t n = a->dims.size();
    hashBytes(header, &n, sizeof n);
    hashBytes(header, a->dims.data(), n * sizeof(mwSize));
    hashBytes(header, &a->re.data, sizeof a->re.data);
    hashBytes(header, &a->im.data, sizeof a->im.data);
    for (const std::string &name : a->fieldNames)
        hashBytes(header, name.c_str(), name.size() + 1);
    if (a->re.data)
        hashBytes(data, a->re.data, a->re.bytes);
    if (a->im.data)
        hashBytes(data, a->im.data, a->im.bytes);
    for (const mxArray *c : a->children) {
        if (c)
            fingerprint(c, header, data, seen);
        else
            hashBytes(header, &c, sizeof c);
    }
}

// Changes access to the data pages of every plane in the tree, including the unused space before
// the data. Guard pages stay inaccessible, and headers are not covered.
void protectTree(const mxArray *a, int access, std::unordered_set<const mxArray *> &seen)
{
    if (!live(a) || !seen.insert(a).second)
        return;
    for (const Plane *p : {&a->re, &a->im})
        if (p->map && p->dataPages)
            hostPageProtect(p->map, p->dataPages, access);
    for (const mxArray *c : a->children)
        protectTree(c, access, seen);
}

// Collects the call's own arrays reachable from a result. It stops at arrays that the call does
// not own: they need no rescue from hostMxEndCall, and their ownership must not change.
void markTree(mxArray *a, std::unordered_set<mxArray *> &keep)
{
    if (!live(a) || !a->callOwned || !keep.insert(a).second)
        return;
    for (mxArray *c : a->children)
        markTree(c, keep);
}

bool locateIn(const Plane &p, const unsigned char *address, HostMxLocation *where)
{
    // The whole mapping is searched, guard page included, so that a faulting address just past the
    // end can still be traced to its array or block. The offset counts from the data start and is
    // negative in the space before it.
    if (!p.map || address < p.map || address >= p.map + p.mapLength)
        return false;
    where->offset = address - p.data;
    where->bytes = p.bytes;
    if (address >= p.map + p.dataPages)
        where->zone = HOST_ZONE_PAST_END;
    else if (address < p.data)
        where->zone = HOST_ZONE_BEFORE_START;
    else if (address >= p.data + p.bytes)
        where->zone = HOST_ZONE_PAST_END; // alignment padding at the end
    else
        where->zone = HOST_ZONE_DATA;
    return true;
}

void *takeBlock(size_t bytes, bool zeroed)
{
    // Aligned to the largest power of two dividing the size (at most 16), so
    // that an array of any element type ends flush against the guard page.
    size_t alignment = 1;
    // For 24 bytes the loop goes 1, 2, 4, 8 and stops, since 24 is no multiple of 16. For 10 bytes
    // it stops at 2. Zero bytes reach 16, and the result is a distinct non-null pointer that must
    // not be read or written.
    while (alignment < 16 && bytes % (alignment * 2) == 0)
        alignment *= 2;
    Block b;
    if (!mapPlane(b.plane, bytes, alignment))
        outOfStorage("mxCalloc/mxMalloc block");
    b.zeroed = zeroed;
    b.callOwned = g_inCall;
    // Counts the bytes asked for, not the pages behind them. The peak only rises during a call,
    // while mxFree lowers the running sum.
    if (g_inCall) {
        g_callBlockBytes += bytes;
        if (g_callBlockBytes > g_callBlockPeak)
            g_callBlockPeak = g_callBlockBytes;
    }
    if (!zeroed)
        memset(b.plane.data, 0xA5, bytes); // no caller may count on zeros here
    blocks()[b.plane.data] = b;
    return b.plane.data;
}

// Builds a structure array with all field values null. Children are stored element by element:
// with 3 fields, field 1 of element 2 sits at 2 * 3 + 1 = 7.
mxArray *structArray(std::vector<mwSize> dims, int nfields, const char **names)
{
    if (nfields < 0 || (nfields > 0 && !names)) {
        misuse("structure created with %d fields and %s names", nfields, names ? "given" : "no");
        nfields = 0;
    }
    mxArray *a = newArray(mxSTRUCT_CLASS, std::move(dims), false);
    for (int i = 0; i < nfields; ++i)
        a->fieldNames.push_back(names[i] ? names[i] : "");
    a->children.assign(a->count * (size_t)nfields, nullptr);
    return a;
}

// Gate for the functions that store a child. Inside a call, only arrays made by that call may be
// changed; outside, any live array may. A refusal is reported, and the caller then returns without
// storing.
bool writable(mxArray *a, const char *function)
{
    if (!usable(a, function))
        return false;
    if (g_inCall && !a->callOwned) {
        misuse("%s changed an array the module did not create (an argument)", function);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

// ---- pages ---------------------------------------------------------------

size_t hostPageSize(void) { return pageSizeValue(); }

// Returns readable and writable pages filled with zeros, or null on failure. Array creation and
// mxCalloc rely on the zeros and do not clear anything themselves.
void *hostPageMap(size_t length)
{
#if defined(_WIN32)
    return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is translated for callers
    // that test for null.
    return p == MAP_FAILED ? nullptr : p;
#endif
}

// Returns nonzero on success. The start must lie on a page boundary, which holds for the start of
// a mapping and for its guard page.
int hostPageProtect(void *start, size_t length, int access)
{
    if (length == 0)
        return 1;
#if defined(_WIN32)
    DWORD mode = access == HOST_PAGE_NONE ? PAGE_NOACCESS : access == HOST_PAGE_READ ? PAGE_READONLY : PAGE_READWRITE;
    DWORD old;
    return VirtualProtect(start, length, mode, &old) != 0;
#else
    int mode = access == HOST_PAGE_NONE ? PROT_NONE : access == HOST_PAGE_READ ? PROT_READ : PROT_READ | PROT_WRITE;
    return mprotect(start, length, mode) == 0;
#endif
}

void hostPageUnmap(void *start, size_t length)
{
#if defined(_WIN32)
    (void)length;
    // Releasing with MEM_RELEASE requires a size of zero and the address that VirtualAlloc
    // returned; the whole reservation goes at once.
    VirtualFree(start, 0, MEM_RELEASE);
#else
    munmap(start, length);
#endif
}

// ---- call scope ----------------------------------------------------------

void hostMxBeginCall(void)
{
    // From here on, new arrays and blocks belong to the call. Misuse texts left from before and
    // the block counters are cleared, so what is read later concerns this call alone.
    g_inCall = true;
    g_misuse.clear();
    g_callBlockBytes = 0;
    g_callBlockPeak = 0;
}

// Closes the call: arrays reachable from keep pass to the host, and the call's other arrays and
// all its blocks are released. Null or repeated entries in keep do no harm, since markTree skips
// them.
void hostMxEndCall(mxArray *const *keep, size_t keepCount)
{
    std::unordered_set<mxArray *> kept;
    for (size_t i = 0; i < keepCount; ++i)
        markTree(keep[i], kept);
    // Collected first and freed afterwards, because freeNode erases from the set being walked. The
    // blocks below are handled in two passes for the same reason.
    std::vector<mxArray *> doomed;
    for (mxArray *a : arrays())
        if (a->callOwned && !kept.count(a))
            doomed.push_back(a);
    for (mxArray *a : doomed)
        freeNode(a); // one node at a time: children are handled on their own
    // Clearing the mark makes a result look like any host array, so a later call receiving it as
    // an argument can neither change nor destroy it.
    for (mxArray *a : kept)
        a->callOwned = false;
    std::vector<void *> spent;
    for (auto &entry : blocks())
        if (entry.second.callOwned)
            spent.push_back(entry.first);
    for (void *p : spent) {
        unmapPlane(blocks()[p].plane);
        blocks().erase(p);
    }
    g_inCall = false;
}

int hostMxInCall(void) { return g_inCall; }

void hostMxSetFailureHandler(void (*handler)(const char *)) { g_failureHandler = handler; }

// Returns whether anything was reported and empties the record, even when no buffer is given. A
// text longer than the buffer is cut to fit.
int hostMxTakeMisuse(char *buffer, size_t size)
{
    int any = !g_misuse.empty();
    if (buffer && size)
        snprintf(buffer, size, "%s", g_misuse.c_str());
    g_misuse.clear();
    return any;
}

int hostMxIsLive(const mxArray *array) { return live(array); }
int hostMxIsCallArray(const mxArray *array) { return live(array) && array->callOwned; }
size_t hostMxLiveArrays(void) { return arrays().size(); }
size_t hostMxLiveBlocks(void) { return blocks().size(); }
size_t hostMxCallPeakBlockBytes(void) { return g_callBlockPeak; }

// Read-only access makes a write into argument data fault at once. It must be lifted again before
// the host writes to the same arrays.
void hostMxProtect(const mxArray *array, int readOnly)
{
    std::unordered_set<const mxArray *> seen;
    protectTree(array, readOnly ? HOST_PAGE_READ : HOST_PAGE_READ_WRITE, seen);
}

// Both hashes start from the same fixed value, so fingerprints taken before and after a call can
// be compared directly. Equal trees at different addresses give different header values, since
// handles are hashed too.
void hostMxFingerprint(const mxArray *array, uint64_t *header, uint64_t *data)
{
    uint64_t h = 14695981039346656037ull, d = 14695981039346656037ull;
    std::unordered_set<const mxArray *> seen;
    fingerprint(array, h, d, seen);
    *header = h;
    *data = d;
}

// Finds the array or block whose mapping contains an address, by scanning all live planes. Returns
// 0 and leaves the cleared location when nothing matches.
int hostMxLocate(const void *address, HostMxLocation *where)
{
    const unsigned char *p = (const unsigned char *)address;
    *where = HostMxLocation();
    for (mxArray *a : arrays()) {
        for (int imag = 0; imag < 2; ++imag) {
            if (locateIn(imag ? a->im : a->re, p, where)) {
                where->kind = HOST_LOC_ARRAY;
                where->array = a;
                where->imaginary = imag;
                where->callOwned = a->callOwned;
                return 1;
            }
        }
    }
    for (auto &entry : blocks()) {
        if (locateIn(entry.second.plane, p, where)) {
            where->kind = HOST_LOC_BLOCK;
            where->callOwned = entry.second.callOwned;
            where->zeroed = entry.second.zeroed;
            return 1;
        }
    }
    return 0;
}

// ---- element access ------------------------------------------------------

double *mxGetPr(const mxArray *array)
{
    if (!usable(array, "mxGetPr"))
        return nullptr;
    // The class is not checked: the real plane is returned as double * whatever it holds. Cells
    // and structures have no plane and give null.
    return (double *)array->re.data;
}

double *mxGetPi(const mxArray *array)
{
    if (!usable(array, "mxGetPi"))
        return nullptr;
    // Null for a real array, without a misuse report, so callers can use it to test for an
    // imaginary part.
    return (double *)array->im.data;
}

void *mxGetData(const mxArray *array)
{
    if (!usable(array, "mxGetData"))
        return nullptr;
    return array->re.data;
}

void *mxGetImagData(const mxArray *array)
{
    if (!usable(array, "mxGetImagData"))
        return nullptr;
    return array->im.data;
}

// ---- shape ---------------------------------------------------------------

size_t mxGetM(const mxArray *array)
{
    return usable(array, "mxGetM") ? array->dims[0] : 0;
}

// Columns with all higher dimensions folded in: a 2-by-3-by-4 array gives 12, so that M times N
// stays the element count.
size_t mxGetN(const mxArray *array)
{
    if (!usable(array, "mxGetN"))
        return 0;
    size_t n = 1;
    for (size_t i = 1; i < array->dims.size(); ++i)
        n *= array->dims[i];
    return n;
}

mwSize mxGetNumberOfDimensions(const mxArray *array)
{
    return usable(array, "mxGetNumberOfDimensions") ? array->dims.size() : 2;
}

const mwSize *mxGetDimensions(const mxArray *array)
{
    // Static, so the pointer stays valid after the return. Its two entries match the 2 that
    // mxGetNumberOfDimensions answers for an unusable handle.
    static const mwSize none[2] = {0, 0};
    return usable(array, "mxGetDimensions") ? array->dims.data() : none;
}

size_t mxGetNumberOfElements(const mxArray *array)
{
    return usable(array, "mxGetNumberOfElements") ? array->count : 0;
}

size_t mxGetElementSize(const mxArray *array)
{
    return usable(array, "mxGetElementSize") ? array->elementSize : 0;
}

// ---- class queries -------------------------------------------------------

mxClassID mxGetClassID(const mxArray *array)
{
    return usable(array, "mxGetClassID") ? array->classId : mxUNKNOWN_CLASS;
}

const char *mxGetClassName(const mxArray *array)
{
    switch (mxGetClassID(array)) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxVOID_CLASS: return "void";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxFUNCTION_CLASS: return "function_handle";
    default: return "unknown";
    }
}

// Unlike usable(), this answers false for a null or dead handle without reporting misuse, so the
// predicates below can be asked about any pointer.
static bool classIs(const mxArray *array, mxClassID id) { return live(array) && array->classId == id; }

bool mxIsDouble(const mxArray *array) { return classIs(array, mxDOUBLE_CLASS); }
bool mxIsSingle(const mxArray *array) { return classIs(array, mxSINGLE_CLASS); }
bool mxIsComplex(const mxArray *array) { return live(array) && array->complex; }
bool mxIsNumeric(const mxArray *array) { return live(array) && isNumericClass(array->classId); }
bool mxIsLogical(const mxArray *array) { return classIs(array, mxLOGICAL_CLASS); }
bool mxIsChar(const mxArray *array) { return classIs(array, mxCHAR_CLASS); }
bool mxIsCell(const mxArray *array) { return classIs(array, mxCELL_CLASS); }
bool mxIsStruct(const mxArray *array) { return classIs(array, mxSTRUCT_CLASS); }
bool mxIsEmpty(const mxArray *array) { return live(array) && array->count == 0; }
bool mxIsInt8(const mxArray *array) { return classIs(array, mxINT8_CLASS); }
bool mxIsUint8(const mxArray *array) { return classIs(array, mxUINT8_CLASS); }
bool mxIsInt16(const mxArray *array) { return classIs(array, mxINT16_CLASS); }
bool mxIsUint16(const mxArray *array) { return classIs(array, mxUINT16_CLASS); }
bool mxIsInt32(const mxArray *array) { return classIs(array, mxINT32_CLASS); }
bool mxIsUint32(const mxArray *array) { return classIs(array, mxUINT32_CLASS); }
bool mxIsInt64(const mxArray *array) { return classIs(array, mxINT64_CLASS); }
bool mxIsUint64(const mxArray *array) { return classIs(array, mxUINT64_CLASS); }

// ---- structures ----------------------------------------------------------

int mxGetNumberOfFields(const mxArray *array)
{
    return classIs(array, mxSTRUCT_CLASS) ? (int)array->fieldNames.size() : 0;
}

const char *mxGetFieldNameByNumber(const mxArray *array, int field)
{
    if (!classIs(array, mxSTRUCT_CLASS) || field < 0 || (size_t)field >= array->fieldNames.size())
        return nullptr;
    return array->fieldNames[(size_t)field].c_str();
}

// Gives the position of the first field with this name, or -1, which the functions taking a field
// number reject as out of range.
int mxGetFieldNumber(const mxArray *array, const char *name)
{
    if (!classIs(array, mxSTRUCT_CLASS) || !name)
        return -1;
    for (size_t i = 0; i < array->fieldNames.size(); ++i)
        if (array->fieldNames[i] == name)
            return (int)i;
    return -1;
}

mxArray *mxGetFieldByNumber(const mxArray *array, mwIndex index, int field)
{
    if (!classIs(array, mxSTRUCT_CLASS) || field < 0 || (size_t)field >= array->fieldNames.size() ||
        index >= array->count)
        return nullptr;
    return array->children[index * array->fieldNames.size() + (size_t)field];
}

mxArray *mxGetField(const mxArray *array, mwIndex index, const char *name)
{
    // An unknown name arrives as -1 and ends in a null result, the same answer as for a field
    // never set.
    return mxGetFieldByNumber(array, index, mxGetFieldNumber(array, name));
}

void mxSetFieldByNumber(mxArray *array, mwIndex index, int field, mxArray *value)
{
    if (!writable(array, "mxSetFieldByNumber"))
        return;
    if (array->classId != mxSTRUCT_CLASS || field < 0 || (size_t)field >= array->fieldNames.size() ||
        index >= array->count) {
        misuse("mxSetField: no field number %d of element %lu in a %s array", field, (unsigned long)index,
               mxGetClassName(array));
        return;
    }
    // The previous value is not destroyed: it stays whoever's it was.
    array->children[index * array->fieldNames.size() + (size_t)field] = value;
}

void mxSetField(mxArray *array, mwIndex index, const char *name, mxArray *value)
{
    // Checked here as well as in mxSetFieldByNumber, so that the report carries the name of the
    // function the module called.
    if (!writable(array, "mxSetField"))
        return;
    int field = mxGetFieldNumber(array, name);
    if (field < 0) {
        misuse("mxSetField: no field \"%s\"", name ? name : "(null)");
        return;
    }
    mxSetFieldByNumber(array, index, field, value);
}

// ---- cells ---------------------------------------------------------------

mxArray *mxGetCell(const mxArray *array, mwIndex index)
{
    if (!classIs(array, mxCELL_CLASS) || index >= array->count)
        return nullptr;
    return array->children[index];
}

void mxSetCell(mxArray *array, mwIndex index, mxArray *value)
{
    if (!writable(array, "mxSetCell"))
        return;
    if (array->classId != mxCELL_CLASS || index >= array->count) {
        misuse("mxSetCell: no cell %lu in a %s array", (unsigned long)index, mxGetClassName(array));
        return;
    }
    // Only the handle is stored, and the previous one is not destroyed. The value may belong to
    // the caller; the ownership marks keep it apart when the call ends.
    array->children[index] = value;
}

// ---- creation and destruction --------------------------------------------

mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID classId, mxComplexity flag)
{
    std::vector<mwSize> d = normalDims(ndim, dims);
    if (classId == mxCELL_CLASS) {
        mxArray *a = newArray(mxCELL_CLASS, std::move(d), false);
        a->children.assign(a->count, nullptr);
        return a;
    }
    // A structure made this way has no fields, hence no children.
    if (classId == mxSTRUCT_CLASS)
        return structArray(std::move(d), 0, nullptr);
    // Without this replacement, newArray would divide by an element size of zero.
    if (elementSizeOf(classId) == 0) {
        misuse("mxCreateNumericArray: class %d has no elements; made a double array", (int)classId);
        classId = mxDOUBLE_CLASS;
    }
    bool complex = flag == mxCOMPLEX;
    // Only char and logical can get here as non-numeric classes, because cells, structures and
    // classes without elements were dealt with above.
    if (complex && !isNumericClass(classId)) {
        misuse("mxCreateNumericArray: a %s array cannot be complex", classId == mxCHAR_CLASS ? "char" : "logical");
        complex = false;
    }
    return newArray(classId, std::move(d), complex);
}

mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity flag)
{
    mwSize dims[2] = {m, n};
    return mxCreateNumericArray(2, dims, classId, flag);
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag)
{
    return mxCreateNumericMatrix(m, n, mxDOUBLE_CLASS, flag);
}

mxArray *mxCreateDoubleScalar(double value)
{
    mxArray *a = mxCreateDoubleMatrix(1, 1, mxREAL);
    memcpy(a->re.data, &value, sizeof value);
    return a;
}

mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n)
{
    return mxCreateNumericMatrix(m, n, mxLOGICAL_CLASS, mxREAL);
}

mxArray *mxCreateLogicalScalar(bool value)
{
    mxArray *a = mxCreateLogicalMatrix(1, 1);
    a->re.data[0] = value ? 1 : 0;
    return a;
}

// Makes a 1-by-n char array with one mxChar per byte and no terminator: "abc" takes 3 elements, 6
// bytes. Empty text gives a 1-by-0 array.
mxArray *mxCreateString(const char *text)
{
    if (!text) {
        misuse("mxCreateString called with null text");
        text = "";
    }
    size_t n = strlen(text);
    mxArray *a = mxCreateNumericMatrix(1, n, mxCHAR_CLASS, mxREAL);
    mxChar *chars = (mxChar *)a->re.data;
    // Going through unsigned char keeps bytes above 127 in the range 128 to 255 instead of
    // extending their sign.
    for (size_t i = 0; i < n; ++i)
        chars[i] = (unsigned char)text[i];
    return a;
}

mxArray *mxCreateCellMatrix(mwSize m, mwSize n)
{
    return mxCreateNumericMatrix(m, n, mxCELL_CLASS, mxREAL);
}

mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields, const char **fieldnames)
{
    return structArray(normalDims(ndim, dims), nfields, fieldnames);
}

mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **fieldnames)
{
    mwSize dims[2] = {m, n};
    return mxCreateStructArray(2, dims, nfields, fieldnames);
}

// Deep copy: every child is copied in turn, so the result shares nothing with the source. Inside a
// call the copies belong to the call, which is how a module gets a changeable version of an
// argument. A child stored in two places is copied twice.
mxArray *mxDuplicateArray(const mxArray *array)
{
    if (!usable(array, "mxDuplicateArray"))
        return nullptr;
    mxArray *copy = newArray(array->classId, array->dims, array->complex);
    if (array->re.data)
        memcpy(copy->re.data, array->re.data, array->re.bytes);
    if (array->im.data)
        memcpy(copy->im.data, array->im.data, array->im.bytes);
    copy->fieldNames = array->fieldNames;
    copy->children.assign(array->children.size(), nullptr);
    for (size_t i = 0; i < array->children.size(); ++i)
        if (array->children[i])
            copy->children[i] = mxDuplicateArray(array->children[i]);
    return copy;
}

void mxDestroyArray(mxArray *array)
{
    if (!array)
        return;
    if (!live(array)) {
        misuse("mxDestroyArray called with a handle that is no live array");
        return;
    }
    // The tree walk would skip such an array silently; testing here first gets the attempt
    // reported.
    if (g_inCall && !array->callOwned) {
        misuse("mxDestroyArray called on an array the module did not create (an argument)");
        return;
    }
    std::unordered_set<mxArray *> seen;
    destroyTree(array, seen);
}

// ---- storage -------------------------------------------------------------

void *mxCalloc(size_t count, size_t size)
{
    // The product must not wrap, or a small block would be returned for a huge request.
    if (size != 0 && count > SIZE_MAX / size)
        outOfStorage("mxCalloc size overflows");
    return takeBlock(count * size, true);
}

void *mxMalloc(size_t size)
{
    return takeBlock(size, false);
}

void mxFree(void *block)
{
    if (!block)
        return;
    // Only the exact pointer handed out is found; one into the middle of a block is reported and
    // nothing is freed.
    auto it = blocks().find(block);
    if (it == blocks().end()) {
        misuse("mxFree called with a pointer that is no live mxCalloc/mxMalloc block");
        return;
    }
    if (g_inCall && !it->second.callOwned) {
        misuse("mxFree called on a block the module did not take");
        return;
    }
    // Only blocks of the call were added to the sum, so only those are taken off again.
    if (it->second.callOwned)
        g_callBlockBytes -= it->second.plane.bytes;
    unmapPlane(it->second.plane);
    blocks().erase(it);
}

} // extern "C"
