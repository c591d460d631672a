// kav_function_list: the description of the functions (catalog/functions.h) as
// tab-separated text, for the scripts that go through them all (the damage
// runner, kavhost's benchmark, the check of the library's exports): a line
// of column names, then one line per row of the description:
//
//   name slot constant form fewest most host second python r description
//
// Empty fields are empty ("second" of a function of one operand, "python"
// and "r" where that face has no function of its own); the description is
// the function's one line of the user's contract (catalog/descriptions.h).
#include <cstdio>

#include "catalog/descriptions.h"
#include "catalog/functions.h"

int main() {
    std::printf("name\tslot\tconstant\tform\tfewest\tmost\thost\tsecond\tpython\tr\tdescription\n");
#define KAV_PRINT_ROW(X, slot, constant, name, form, fewest, most, host, second, python, r)                           \
    std::printf("%s\t%d\t%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s\t%.*s\n", #name, slot, #constant, #form, fewest, most, #host, \
                #second, #python, #r, static_cast<int>(kav::description_of(#name).size()),                               \
                kav::description_of(#name).data());
    KAV_FUNCTION_ROWS(KAV_PRINT_ROW, _)
#undef KAV_PRINT_ROW
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
