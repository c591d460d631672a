// kav_wine_test.exe: kavwumod.dll under the system's own loader.
//
//   kav_wine_test.exe DLL COPY CASES
//
// Loads DLL with LoadLibrary (at its preferred base, where the loader keeps
// to it), then COPY (the same file under another name) with the preferred
// base reserved beforehand, so that the loader must move it; each time finds mcn_main by name and by
// ordinal 1 and runs every case of the folder CASES (the conformance tables
// and the worst cases of cases/, wine_host.h) on it. Then reads
// the version resource through GetFileVersionInfo and VerQueryValue. Prints
// "kav_wine_test: start" first and "kav_wine_test: passed" last; exits 1 on
// any failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cases/case_file.h"
#include "tests/wine/wine_host.h"

namespace {

constexpr std::uintptr_t PREFERRED_BASE = 0x10000000;
constexpr DWORD IMAGE_RESERVE = 0x10000;
constexpr DWORD FILE_VERSION_MS = 0x00080000;  // 8.0
constexpr DWORD PRODUCT_VERSION_MS = 0x00080000;
constexpr const char* STRING_TABLE = "\\StringFileInfo\\040904e4\\";
constexpr UINT TRANSLATIONS = 24;

int failures = 0;
int cases = 0;
const void* unreadable = nullptr;
std::vector<kav::cases::Case> all_cases;

void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    ++failures;
}

LONG WINAPI report_fault(EXCEPTION_POINTERS* e) {
    std::printf("FAIL exception 0x%08lX at %p during %s\n", e->ExceptionRecord->ExceptionCode,
                e->ExceptionRecord->ExceptionAddress, kav::wine::current_case());
    std::fflush(stdout);
    ExitProcess(1);
}

// Loads `path`; `moved` says whether its preferred base is held, so that the
// loader must relocate it. (Where the preferred base is free the loader may
// still choose another, so the base is reported, not required.)
void load_and_run(const char* path, bool moved) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        fail(std::string("LoadLibrary ") + path + ": error " + std::to_string(GetLastError()));
        return;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    std::printf("kav_wine_test: %s loaded at 0x%08lX (preferred base 0x%08lX%s)\n", path,
                static_cast<unsigned long>(base), static_cast<unsigned long>(PREFERRED_BASE),
                moved ? ", held beforehand" : "");
    if (moved && base == PREFERRED_BASE) fail(std::string(path) + " loaded at its preferred base, which was held");
    FARPROC by_name = GetProcAddress(module, "mcn_main");
    FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    if (by_name == nullptr || by_name != by_ordinal) {
        fail(std::string(path) + ": mcn_main by name and by ordinal 1 differ or are missing");
    } else {
        auto mcn_main = reinterpret_cast<kav::wine::McnMain>(reinterpret_cast<void*>(by_name));
        failures += kav::wine::run_module(mcn_main, all_cases, unreadable, cases);
    }
    FreeLibrary(module);
}

std::string version_string(const void* info, const char* name) {
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info, (std::string(STRING_TABLE) + name).c_str(), &text, &length) || length == 0)
        return "(none)";
    return static_cast<const char*>(text);
}

void check_version_resource(const char* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::string buffer(size, '\0');
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, buffer.data())) {
        fail(std::string("GetFileVersionInfo ") + path + ": error " + std::to_string(GetLastError()));
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(buffer.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
        fail("no fixed version information");
        return;
    }
    if (fixed->dwSignature != VS_FFI_SIGNATURE || fixed->dwFileVersionMS != FILE_VERSION_MS ||
        fixed->dwFileVersionLS != KAV_BUILD_EPOCH || fixed->dwProductVersionMS != PRODUCT_VERSION_MS ||
        fixed->dwProductVersionLS != 0)
        fail("fixed version information: file version " + std::to_string(fixed->dwFileVersionMS) + "." +
             std::to_string(fixed->dwFileVersionLS));
    const std::string file_version = "8.00." + std::to_string(KAV_BUILD_EPOCH);
    const std::pair<const char*, std::string> strings[] = {
        {"FileVersion", file_version}, {"InternalName", "kavwumod"},
        {"OriginalFilename", "kavwumod.dll"}, {"ProductVersion", "8.00"}};
    for (const auto& [name, wanted] : strings) {
        const std::string found = version_string(buffer.data(), name);
        if (found != wanted) fail(std::string("version string ") + name + " is '" + found + "', not '" + wanted + "'");
    }
    const WORD* pairs = nullptr;
    if (!VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", (void**)&pairs, &length) ||
        length != TRANSLATIONS * 4 || pairs[0] != 0x0404 || pairs[1] != 950)
        fail("translation list: " + std::to_string(length) + " bytes");
    std::printf("kav_wine_test: version resource of %s: file version %s\n", path, file_version.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("kav_wine_test: start\n");
    std::fflush(stdout);
    if (argc != 4) {
        std::printf("usage: kav_wine_test.exe DLL COPY CASES\n");
        return 2;
    }
    std::string error;
    for (const char* part : {kav::cases::CONFORMANCE, kav::cases::WORST})
        if (!kav::cases::read_cases(std::string(argv[3]) + "/" + part, all_cases, error)) fail(error);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(report_fault);
    unreadable = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);

    load_and_run(argv[1], false);
    // Hold the preferred base, so that the loader has to move the copy.
    const bool held =
        VirtualAlloc(reinterpret_cast<void*>(PREFERRED_BASE), IMAGE_RESERVE, MEM_RESERVE, PAGE_NOACCESS) != nullptr;
    if (!held) std::printf("kav_wine_test: cannot hold the preferred base (error %lu)\n", GetLastError());
    load_and_run(argv[2], held);
    check_version_resource(argv[1]);

    std::printf("kav_wine_test: %d cases, %d failures\n", cases, failures);
    if (failures == 0 && cases > 0) std::printf("kav_wine_test: passed\n");
    std::fflush(stdout);
    return failures == 0 && cases > 0 ? 0 : 1;
}
