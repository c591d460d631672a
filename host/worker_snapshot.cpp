#include "host/worker_snapshot.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace kav::host::snapshot {

namespace {

constexpr std::uintptr_t PAGE = 4096;
// More than a worker ever has; a snapshot that would be larger is not taken.
constexpr std::size_t MAX_RANGES = 256;
constexpr std::size_t MAX_BYTES = std::size_t{64} << 20;

// The snapshot's store: a read-only mapping that begins with this header and
// the ranges, followed by their bytes, page-aligned, in the same order.
struct Header {
    std::size_t count;
    std::size_t mapping_bytes;
    Range ranges[MAX_RANGES];
};

const Header* store = nullptr;

// /proc/self/maps, read whole into `buffer`: its length, or 0 when it
// cannot be read or does not fit.
std::size_t read_maps(char* buffer, std::size_t size) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t used = 0;
    for (;;) {
        if (used == size) {
            used = 0;  // too long to judge: treated as unreadable
            break;
        }
        const ssize_t n = read(fd, buffer + used, size - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    close(fd);
    return used;
}

// One line of /proc/self/maps: "BEGIN-END PERMS ...".
struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    bool private_writable = false;
};

bool hex_number(const char*& at, const char* end, char stop, std::uintptr_t& value) {
    value = 0;
    const char* start = at;
    for (; at < end && *at != stop; ++at) {
        const char c = *at;
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        value = value << 4 | digit;
    }
    if (at == start || at == end) return false;
    ++at;
    return true;
}

// The next line's mapping from `at`; false at the end or on a line that does
// not read as one.
bool next_mapping(const char*& at, const char* end, Mapping& m) {
    if (at >= end) return false;
    const char* line_end = at;
    while (line_end < end && *line_end != '\n') ++line_end;
    const char* p = at;
    at = line_end < end ? line_end + 1 : end;
    if (!hex_number(p, line_end, '-', m.begin) || !hex_number(p, line_end, ' ', m.end)) return false;
    if (line_end - p < 4) return false;
    m.private_writable = p[0] == 'r' && p[1] == 'w' && p[3] == 'p';
    return m.begin < m.end;
}

// Adds [begin, end) less the skipped ranges to `ranges`; false past the limit.
bool add_range(Range* ranges, std::size_t& count, std::uintptr_t begin, std::uintptr_t end, const Range* skip,
               std::size_t skip_count) {
    for (std::size_t i = 0; i < skip_count && begin < end; ++i) {
        const Range s = skip[i];
        if (s.end <= begin || s.begin >= end) continue;
        if (s.begin > begin && !add_range(ranges, count, begin, s.begin, skip + i + 1, skip_count - i - 1))
            return false;
        begin = s.end;
    }
    if (begin >= end) return true;
    if (count == MAX_RANGES) return false;
    ranges[count++] = {begin, end};
    return true;
}

const unsigned char* bytes_of(const Header* h) {
    return reinterpret_cast<const unsigned char*>(h) + (sizeof(Header) + PAGE - 1) / PAGE * PAGE;
}

// Plain loops: nothing here may depend on a library routine's state, which
// the fault may have damaged and which this code restores.
bool same(const unsigned char* a, const unsigned char* b, std::size_t n) {
    const auto* wa = reinterpret_cast<const std::uintptr_t*>(a);
    const auto* wb = reinterpret_cast<const std::uintptr_t*>(b);
    for (std::size_t i = 0; i < n / sizeof(std::uintptr_t); ++i)
        if (wa[i] != wb[i]) return false;
    return true;
}

void copy(unsigned char* to, const unsigned char* from, std::size_t n) {
    auto* wt = reinterpret_cast<std::uintptr_t*>(to);
    const auto* wf = reinterpret_cast<const std::uintptr_t*>(from);
    for (std::size_t i = 0; i < n / sizeof(std::uintptr_t); ++i) wt[i] = wf[i];
}

// Where /proc/self/maps is read, both when taking and when checking: left
// out of the snapshot.
alignas(PAGE) char maps_text[1 << 16];

}  // namespace

bool take(std::uintptr_t stack_low, const Range* skip, std::size_t skip_count) {
    const std::size_t length = read_maps(maps_text, sizeof maps_text);
    if (length == 0) return false;
    Range skipped[16];
    if (skip_count + 1 > sizeof skipped / sizeof skipped[0]) return false;
    for (std::size_t i = 0; i < skip_count; ++i) skipped[i] = skip[i];
    skipped[skip_count++] = {reinterpret_cast<std::uintptr_t>(maps_text),
                             reinterpret_cast<std::uintptr_t>(maps_text) + sizeof maps_text};
    skip = skipped;
    static Header header;
    header = Header{};
    stack_low &= ~(PAGE - 1);
    const char* at = maps_text;
    Mapping m;
    std::size_t total = 0;
    while (next_mapping(at, maps_text + length, m)) {
        if (!m.private_writable) continue;
        const std::uintptr_t begin = m.begin <= stack_low && stack_low < m.end ? stack_low : m.begin;
        if (!add_range(header.ranges, header.count, begin, m.end, skip, skip_count)) return false;
    }
    for (std::size_t i = 0; i < header.count; ++i) total += header.ranges[i].end - header.ranges[i].begin;
    if (header.count == 0 || total > MAX_BYTES) return false;
    header.mapping_bytes = (sizeof(Header) + PAGE - 1) / PAGE * PAGE + total;
    void* mapping = mmap(nullptr, header.mapping_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    auto* h = static_cast<Header*>(mapping);
    *h = header;
    // Set before the copy, so that the copy, and every restore, keeps it.
    store = h;
    auto* out = const_cast<unsigned char*>(bytes_of(h));
    for (std::size_t i = 0; i < h->count; ++i) {
        const std::size_t n = h->ranges[i].end - h->ranges[i].begin;
        copy(out, reinterpret_cast<const unsigned char*>(h->ranges[i].begin), n);
        out += n;
    }
    // Read-only from now on: a stray write into it faults instead of
    // changing what later faults go back to.
    if (mprotect(mapping, header.mapping_bytes, PROT_READ) != 0) {
        store = nullptr;
        munmap(mapping, header.mapping_bytes);
        return false;
    }
    return true;
}

bool intact() {
    const Header* h = store;
    if (h == nullptr) return false;
    const std::size_t length = read_maps(maps_text, sizeof maps_text);
    if (length == 0) return false;
    // The ranges and the mappings both ascend.
    const char* at = maps_text;
    Mapping m;
    bool have = next_mapping(at, maps_text + length, m);
    for (std::size_t i = 0; i < h->count; ++i) {
        std::uintptr_t pos = h->ranges[i].begin;
        while (pos < h->ranges[i].end) {
            while (have && m.end <= pos) have = next_mapping(at, maps_text + length, m);
            if (!have || m.begin > pos || !m.private_writable) return false;
            pos = m.end;
        }
    }
    return true;
}

void restore() {
    const Header* h = store;
    if (h == nullptr) return;
    const unsigned char* from = bytes_of(h);
    for (std::size_t i = 0; i < h->count; ++i) {
        auto* to = reinterpret_cast<unsigned char*>(h->ranges[i].begin);
        const std::size_t n = h->ranges[i].end - h->ranges[i].begin;
        for (std::size_t done = 0; done < n; done += PAGE) {
            const std::size_t piece = n - done < PAGE ? n - done : PAGE;
            if (!same(to + done, from + done, piece)) copy(to + done, from + done, piece);
        }
        from += n;
    }
}

}  // namespace kav::host::snapshot
